// The lab planes a vector of pixels at a time, for the AVX2 and AVX-512
// sets: TLabLanes (LabLanesAvx2.h or LabLanesAvx512.h) gives the set's
// vector and its steps. Included by PlaneKernels.h in place of the loops the
// compiler vectorises for the portable set: there the linear light, three
// cube roots and the rounding pass through arrays, and here each pixel goes
// from its light to its bytes in registers. A value too near half way is
// worked out again in double, as there. A batch of 2,048 pixels takes
// 24 KiB of stack for the light.

// How near half way a float value may be before it is worked out again in
// double: twice the most it differs from the double one on any colour (found
// by comparing the two on every colour, with either set: L* 6.3e-5, a*
// 1.32e-4, b* 6.3e-5 in bytes), as a* multiplies the roots' rounding by 500,
// the others by 200 and 296.
template <Plane P>
inline constexpr float kLabSlackV = P == Plane::LabA ? 2.5e-4f : 1.25e-4f;

// A lab plane's value v from f(X / Xn), f(Y) and f(Z / Zn), given as
// v + 1/2 + its slack for TLabLanes::Put. Lab values of 8-bit sRGB stay in
// 0..255 (L* 0..100, a* -86.2..98.3, b* -107.9..94.5), so none is clamped.
template <Plane P>
[[gnu::always_inline]] inline TLabLanes::TFloat LabValueV(TLabLanes::TFloat fx, TLabLanes::TFloat fy,
                                                          TLabLanes::TFloat fz) noexcept
{
    using L = TLabLanes;
    constexpr float shift = 0.5f + kLabSlackV<P>;
    if constexpr (P == Plane::LabL)  // L* = 116 f(Y) - 16, scaled from 0..100 to 0..255
        return L::MulAdd(fy, L::Set(116 * 2.55f), L::Set(-16 * 2.55f + shift));
    else if constexpr (P == Plane::LabA)
        return L::MulAdd(fx, L::Set(500), L::MulSubFrom(fy, L::Set(500), L::Set(128 + shift)));
    else
        return L::MulSubFrom(fz, L::Set(200), L::MulAdd(fy, L::Set(200), L::Set(128 + shift)));
}

// Stands for "no second plane".
inline constexpr Plane kNoPlane = Plane::Blue;

// One or two lab planes of a batch, from their linear light (read up to a
// whole vector past the batch). Each pair is built on its own, so only the
// roots it needs are worked out.
template <Plane First, Plane Second>
void LabBatch(const float* lb, const float* lg, const float* lr, const TLabTables& tables, const TChannelRuns& runs,
              std::uint8_t* out, std::uint8_t* second) noexcept
{
    using L = TLabLanes;
    using V = L::TFloat;
    constexpr bool two = Second != kNoPlane;
    constexpr bool needX = First == Plane::LabA || Second == Plane::LabA;
    constexpr bool needZ = First == Plane::LabB || Second == Plane::LabB;
    const L::TRoots roots = L::Roots(tables);
    // A row of kSrgbToXyz divided by the white's share.
    struct TRow {
        V red, green, blue;
    };
    const auto row = [](int r, double white) {
        const auto weight = [&](int c) { return L::Set(static_cast<float>(kSrgbToXyz[r][c] / white)); };
        return TRow{weight(0), weight(1), weight(2)};
    };
    const TRow toX = row(0, kWhiteX), toY = row(1, 1.0), toZ = row(2, kWhiteZ);
    const std::size_t n = runs.count;
    for (std::size_t i = 0; i < n; i += L::kWidth) {
        const std::size_t count = std::min(L::kWidth, n - i);
        const V r = L::Load(lr + i), g = L::Load(lg + i), b = L::Load(lb + i);
        const auto f = [&](const TRow& w) {
            return L::F(L::MulAdd(w.red, r, L::MulAdd(w.green, g, L::Mul(w.blue, b))), roots);
        };
        const V fy = f(toY);
        const V fx = needX ? f(toX) : fy;
        const V fz = needZ ? f(toZ) : fy;
        const unsigned doubtful = L::Put(LabValueV<First>(fx, fy, fz), 2 * kLabSlackV<First>, out + i, count);
        unsigned doubtfulOther = 0;
        if constexpr (two)
            doubtfulOther = L::Put(LabValueV<Second>(fx, fy, fz), 2 * kLabSlackV<Second>, second + i, count);
        // A few in a thousand: worked out again in double.
        const auto redo = [&](unsigned mask, Plane p, std::uint8_t* values) {
            for (mask &= (1u << count) - 1; mask != 0; mask &= mask - 1) {
                const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
                values[at] = PlaneValue(p, ColourMatrix::Bt601, runs.blue[at], runs.green[at], runs.red[at]);
            }
        };
        if ((doubtful | doubtfulOther) != 0) [[unlikely]] {
            redo(doubtful, First, out);
            if constexpr (two)
                redo(doubtfulOther, Second, second);
        }
    }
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
    // A whole last vector: the light past the batch is black.
    constexpr std::size_t room = kPlaneBatch + TLabLanes::kWidth;
    float lb[room], lg[room], lr[room];
    const std::size_t n = runs.count;
    TLabLanes::LookUpLinear(tables, runs.blue, n, lb);
    TLabLanes::LookUpLinear(tables, runs.green, n, lg);
    TLabLanes::LookUpLinear(tables, runs.red, n, lr);
    for (float* light : {lb, lg, lr})
        std::fill(light + n, light + n + TLabLanes::kWidth, 0.0f);
    batches[index(plane)][second != nullptr ? index(secondPlane) : 3](lb, lg, lr, tables, runs, out, second);
}
