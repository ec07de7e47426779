// The lab planes sixteen pixels at a time, for processors with AVX-512 and
// its byte permutes. Included by PlaneKernels.h in the AVX-512 set only, in
// place of the loops the compiler vectorises for the other sets: there the
// linear light, three cube roots and the rounding pass through arrays, and
// here each pixel goes from its light to its bytes in registers.
//
// The cube root has no division and no iteration: the top four bits of t's
// mantissa choose a cubic (TLabTables::root) and its exponent a power of
// cbrt(2). Values within kLabSlack16 of half way are worked out again in
// double, as in the other sets. A batch of 2,048 pixels uses 24 KiB of
// stack for the light; the tables stay in registers.

// Where LookUpLinear puts each of 64 indices so that the byte planes it
// looks up, unpacked, come out as floats in pixel order: unpacking works
// within 16-byte lanes, so position 16 lane + 4 k + q ends up as float
// 16 k + 4 lane + q.
inline constexpr std::array<std::uint8_t, 64> kUnpackOrder = [] {
    std::array<std::uint8_t, 64> order{};
    for (int lane = 0; lane < 4; ++lane)
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < 4; ++q)
                order[std::size_t(16 * lane + 4 * k + q)] = static_cast<std::uint8_t>(16 * k + 4 * lane + q);
    return order;
}();

// The linear light of each byte, 64 at a time: each of the float's four
// bytes comes out of its own 256-byte plane (four registers) by byte
// permutes, a quarter of the work of picking whole floats 16 at a time.
void LookUpLinear(const TLabTables& tables, const std::uint8_t* bytes, std::size_t count, float* out) noexcept
{
    __m512i planes[4][4];
    for (int k = 0; k < 4; ++k)
        for (int part = 0; part < 4; ++part)
            planes[k][part] = _mm512_loadu_si512(tables.linearBytes[k] + 64 * part);
    const __m512i order = _mm512_loadu_si512(kUnpackOrder.data());
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i at = _mm512_permutexvar_epi8(order, _mm512_loadu_si512(bytes + i));
        const __mmask64 upper = _mm512_movepi8_mask(at);  // entries 128 .. 255
        __m512i b[4];
        for (int k = 0; k < 4; ++k)
            b[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(planes[k][0], at, planes[k][1]),
                                          _mm512_permutex2var_epi8(planes[k][2], at, planes[k][3]));
        const __m512i low01 = _mm512_unpacklo_epi8(b[0], b[1]), high01 = _mm512_unpackhi_epi8(b[0], b[1]);
        const __m512i low23 = _mm512_unpacklo_epi8(b[2], b[3]), high23 = _mm512_unpackhi_epi8(b[2], b[3]);
        _mm512_storeu_si512(out + i, _mm512_unpacklo_epi16(low01, low23));
        _mm512_storeu_si512(out + i + 16, _mm512_unpackhi_epi16(low01, low23));
        _mm512_storeu_si512(out + i + 32, _mm512_unpacklo_epi16(high01, high23));
        _mm512_storeu_si512(out + i + 48, _mm512_unpackhi_epi16(high01, high23));
    }
    for (; i < count; ++i)
        out[i] = tables.linear[bytes[i]];
}

// TLabTables' cube-root pieces, held in registers through a batch.
struct TRootRegisters {
    __m512 cubic[4];
    __m512 octave;
};

// Lab's f of 16 values of t >= 0 (t < 2): the cube root above (6/29)^3, the
// straight line below.
[[gnu::always_inline]] inline __m512 LabF16(__m512 t, const TRootRegisters& roots) noexcept
{
    const __m512i bits = _mm512_castps_si512(t);
    // The mantissa's bits below its top four, as a float in [1, 1 + 1/16):
    // t's mantissa less its sixteenth, which the piece's cubic is written in.
    const __m512 w = _mm512_castsi512_ps(
        _mm512_ternarylogic_epi32(bits, _mm512_set1_epi32(0x7FFFF), _mm512_set1_epi32(0x3F800000), 0xEA));
    // Permutes read an index's low four bits: the sixteenth, then the exponent mod 16.
    const __m512i piece = _mm512_srli_epi32(bits, 19);
    __m512 cubic = _mm512_permutexvar_ps(piece, roots.cubic[3]);
    cubic = _mm512_fmadd_ps(cubic, w, _mm512_permutexvar_ps(piece, roots.cubic[2]));
    cubic = _mm512_fmadd_ps(cubic, w, _mm512_permutexvar_ps(piece, roots.cubic[1]));
    cubic = _mm512_fmadd_ps(cubic, w, _mm512_permutexvar_ps(piece, roots.cubic[0]));
    const __m512 root = _mm512_mul_ps(cubic, _mm512_permutexvar_ps(_mm512_srli_epi32(bits, 23), roots.octave));
    const __mmask16 curved = _mm512_cmp_ps_mask(t, _mm512_set1_ps(216.0f / 24389.0f), _CMP_GT_OQ);
    const __m512 straight =
        _mm512_fmadd_ps(t, _mm512_set1_ps(24389.0f / 27.0f / 116.0f), _mm512_set1_ps(4.0f / 29.0f));
    return _mm512_mask_blend_ps(curved, straight, root);
}

// How near half way a float value may be before it is worked out again in
// double: twice the most it differs from the double one on any colour (found
// by comparing the two on every colour: L* 5.9e-5, a* 1.32e-4, b* 6.4e-5
// in bytes), as a* multiplies the roots' rounding by 500, the others by 200
// and 296.
template <Plane P>
inline constexpr float kLabSlack16 = P == Plane::LabA ? 2.5e-4f : 1.25e-4f;

// A lab plane's value v from f(X / Xn), f(Y) and f(Z / Zn), given as
// v + 1/2 + its slack for Rounded16. Lab values of 8-bit sRGB stay in
// 0..255 (L* 0..100, a* -86.2..98.3, b* -107.9..94.5), so none is clamped.
template <Plane P>
[[gnu::always_inline]] inline __m512 LabValue16(__m512 fx, __m512 fy, __m512 fz) noexcept
{
    constexpr float shift = 0.5f + kLabSlack16<P>;
    if constexpr (P == Plane::LabL)  // L* = 116 f(Y) - 16, scaled from 0..100 to 0..255
        return _mm512_fmadd_ps(fy, _mm512_set1_ps(116 * 2.55f), _mm512_set1_ps(-16 * 2.55f + shift));
    else if constexpr (P == Plane::LabA)
        return _mm512_fmadd_ps(fx, _mm512_set1_ps(500),
                               _mm512_fnmadd_ps(fy, _mm512_set1_ps(500), _mm512_set1_ps(128 + shift)));
    else
        return _mm512_fnmadd_ps(fz, _mm512_set1_ps(200),
                                _mm512_fmadd_ps(fy, _mm512_set1_ps(200), _mm512_set1_ps(128 + shift)));
}

// The bytes of 16 values of plane P as Rounded gives them, from v + 1/2 +
// slack. A v within the slack of half way leaves that a fraction below
// twice the slack: `doubtful` marks those lanes. Elsewhere the slack moves
// no lane across a whole number, so truncating gives v rounded half up.
template <Plane P>
[[gnu::always_inline]] inline __m512i Rounded16(__m512 shifted, __mmask16& doubtful) noexcept
{
    const __m512 fraction = _mm512_reduce_ps(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    doubtful = _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(2 * kLabSlack16<P>), _CMP_LT_OQ);
    return _mm512_cvttps_epi32(shifted);
}

// Stands for "no second plane".
inline constexpr Plane kNoPlane = Plane::Blue;

// One or two lab planes of a batch, from their linear light. Each pair is
// built on its own, so only the roots it needs are worked out.
template <Plane First, Plane Second>
void LabBatch(const float* lb, const float* lg, const float* lr, const TLabTables& tables, const TChannelRuns& runs,
              std::uint8_t* out, std::uint8_t* second) noexcept
{
    constexpr bool two = Second != kNoPlane;
    constexpr bool needX = First == Plane::LabA || Second == Plane::LabA;
    constexpr bool needZ = First == Plane::LabB || Second == Plane::LabB;
    TRootRegisters roots{};
    for (int k = 0; k < 4; ++k)
        roots.cubic[k] = _mm512_loadu_ps(tables.root[k]);
    roots.octave = _mm512_loadu_ps(tables.octave);
    // A row of kSrgbToXyz divided by the white's share.
    struct TRow {
        __m512 red, green, blue;
    };
    const auto row = [](int r, double white) {
        const auto weight = [&](int c) { return _mm512_set1_ps(static_cast<float>(kSrgbToXyz[r][c] / white)); };
        return TRow{weight(0), weight(1), weight(2)};
    };
    const TRow toX = row(0, kWhiteX), toY = row(1, 1.0), toZ = row(2, kWhiteZ);
    // Sixteen pixels from i on, those of them `lanes` marks.
    const auto sixteen = [&](std::size_t i, __mmask16 lanes) __attribute__((always_inline)) {
        const __m512 r = _mm512_maskz_loadu_ps(lanes, lr + i), g = _mm512_maskz_loadu_ps(lanes, lg + i),
                     b = _mm512_maskz_loadu_ps(lanes, lb + i);
        const auto f = [&](const TRow& w) {
            return LabF16(_mm512_fmadd_ps(w.red, r, _mm512_fmadd_ps(w.green, g, _mm512_mul_ps(w.blue, b))), roots);
        };
        const __m512 fy = f(toY);
        const __m512 fx = needX ? f(toX) : fy;
        const __m512 fz = needZ ? f(toZ) : fy;
        // Bytes packed in a register and stored whole: a masked narrowing store is slow on some processors.
        const auto store = [&](__m512i bytes, std::uint8_t* to) {
            if (lanes == 0xFFFF)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm512_cvtepi32_epi8(bytes));
            else
                _mm_mask_storeu_epi8(to + i, lanes, _mm512_cvtepi32_epi8(bytes));
        };
        __mmask16 doubtful = 0, doubtfulOther = 0;
        store(Rounded16<First>(LabValue16<First>(fx, fy, fz), doubtful), out);
        if constexpr (two)
            store(Rounded16<Second>(LabValue16<Second>(fx, fy, fz), doubtfulOther), second);
        // A few in a thousand: worked out again in double.
        const auto redo = [&](unsigned mask, Plane p, std::uint8_t* values) {
            for (mask &= lanes; mask != 0; mask &= mask - 1) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                values[at] = PlaneValue(p, ColourMatrix::Bt601, runs.blue[at], runs.green[at], runs.red[at]);
            }
        };
        if ((doubtful | doubtfulOther) != 0) [[unlikely]] {
            redo(doubtful, First, out);
            if constexpr (two)
                redo(doubtfulOther, Second, second);
        }
    };
    const std::size_t n = runs.count;
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        sixteen(i, 0xFFFF);
    if (i < n)
        sixteen(i, static_cast<__mmask16>((1u << (n - i)) - 1));
}

// Each pair's batch, by the index of its first plane among the lab planes
// and of its second (3 for none).
template <int First, int Second>
constexpr auto kLabBatch = &LabBatch<static_cast<Plane>(static_cast<int>(Plane::LabL) + First),
                                     Second == 3 ? kNoPlane : static_cast<Plane>(static_cast<int>(Plane::LabL) + Second)>;

// One or two lab planes (`second` may be null) of a batch.
void LabValues(Plane plane, std::uint8_t* out, Plane secondPlane, std::uint8_t* second, const TLabTables& tables,
               const TChannelRuns& runs) noexcept
{
    using TBatch = decltype(kLabBatch<0, 0>);
    static constexpr TBatch batches[3][4] = {
        {kLabBatch<0, 0>, kLabBatch<0, 1>, kLabBatch<0, 2>, kLabBatch<0, 3>},
        {kLabBatch<1, 0>, kLabBatch<1, 1>, kLabBatch<1, 2>, kLabBatch<1, 3>},
        {kLabBatch<2, 0>, kLabBatch<2, 1>, kLabBatch<2, 2>, kLabBatch<2, 3>},
    };
    const auto index = [](Plane p) { return static_cast<int>(p) - static_cast<int>(Plane::LabL); };
    float lb[kPlaneBatch], lg[kPlaneBatch], lr[kPlaneBatch];
    LookUpLinear(tables, runs.blue, runs.count, lb);
    LookUpLinear(tables, runs.green, runs.count, lg);
    LookUpLinear(tables, runs.red, runs.count, lr);
    batches[index(plane)][second != nullptr ? index(secondPlane) : 3](lb, lg, lr, tables, runs, out, second);
}
