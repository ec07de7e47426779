// What the lab kernels of LabKernelsVector.h do sixteen pixels at a time,
// for processors with AVX-512 and its byte permutes. Included by
// PlaneKernels.h in the AVX-512 set only.
//
// The linear light comes from byte permutes, 64 pixels at a time. The cube
// root has no division and no iteration: the top four bits of t's mantissa
// choose a cubic (TLabTables::cubic) and its exponent a power of cbrt(2).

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

struct TLabLanes {
    static constexpr std::size_t kWidth = 16;
    using TFloat = __m512;

    // The linear light of each byte, 64 at a time: each of the float's four
    // bytes comes out of its own 256-byte plane (four registers) by byte
    // permutes, a quarter of the work of picking whole floats 16 at a time.
    static void LookUpLinear(const TLabTables& tables, const std::uint8_t* bytes, std::size_t count,
                             float* out) noexcept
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
    struct TRoots {
        __m512 cubic[4];
        __m512 octave;
    };

    static TRoots Roots(const TLabTables& tables) noexcept
    {
        TRoots roots{};
        for (int k = 0; k < 4; ++k)
            roots.cubic[k] = _mm512_loadu_ps(tables.cubic[k]);
        roots.octave = _mm512_loadu_ps(tables.octave);
        return roots;
    }

    // Lab's f of 16 values of t >= 0 (t < 2): the cube root above
    // (6/29)^3, the straight line below.
    [[gnu::always_inline]] static __m512 F(__m512 t, const TRoots& roots) noexcept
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
        const __mmask16 curved = _mm512_cmp_ps_mask(t, _mm512_set1_ps(kLabDelta3), _CMP_GT_OQ);
        const __m512 straight = _mm512_fmadd_ps(t, _mm512_set1_ps(kLabSlope), _mm512_set1_ps(4.0f / 29.0f));
        return _mm512_mask_blend_ps(curved, straight, root);
    }

    [[gnu::always_inline]] static __m512 Set(float v) noexcept { return _mm512_set1_ps(v); }
    [[gnu::always_inline]] static __m512 Load(const float* p) noexcept { return _mm512_loadu_ps(p); }
    [[gnu::always_inline]] static __m512 Mul(__m512 a, __m512 b) noexcept { return _mm512_mul_ps(a, b); }
    // a b + c
    [[gnu::always_inline]] static __m512 MulAdd(__m512 a, __m512 b, __m512 c) noexcept
    {
        return _mm512_fmadd_ps(a, b, c);
    }
    // c - a b
    [[gnu::always_inline]] static __m512 MulSubFrom(__m512 a, __m512 b, __m512 c) noexcept
    {
        return _mm512_fnmadd_ps(a, b, c);
    }

    // The first `count` of 16 values, given as v + 1/2 + slack, truncated
    // to bytes at `to`; the lanes whose fraction is below twice the slack
    // are returned as doubtful (bit i for lane i).
    [[gnu::always_inline]] static unsigned Put(__m512 shifted, float twiceSlack, std::uint8_t* to,
                                               std::size_t count) noexcept
    {
        const __m512 fraction = _mm512_reduce_ps(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(shifted));
        // Stored whole where they can be: a masked narrowing store is slow on some processors.
        if (count == kWidth)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
        else
            _mm_mask_storeu_epi8(to, static_cast<__mmask16>((1u << count) - 1), bytes);
        return _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(twiceSlack), _CMP_LT_OQ);
    }
};
