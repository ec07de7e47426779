// The planes' values of many pixels at once. Included by PlaneValues.cpp
// once for each instruction set it builds them for, inside a namespace of
// that set's own, so this file has no include guard and nothing here is
// used directly.
//
// Every loop is written without branches, over separate runs of blues,
// greens and reds, so the compiler works it out a vector of pixels at a
// time. Luma, cb, cr, hue and saturation are quotients of whole numbers below
// 2^24, exact in float, and a correctly rounded float quotient of them
// never crosses a whole number (see WholeQuotient), so their values are
// PlaneValue's exactly. Lab values are approximated in float and worked out
// again in double where the approximation is too near half way to trust.
// There are no intrinsics: each set is this source built for its processor.

// floor(n / d) of whole numbers 0 <= n < 2^24 and 0 < d < 2^16, with
// n / d < 512: n / d is either whole, and its float quotient exactly so, or
// at least 1 / d > 2^-16 from a whole number, more than the quotient's
// rounding error of at most half of 2^-15.
[[gnu::always_inline]] inline int WholeQuotient(float n, float d) noexcept
{
    return static_cast<int>(n / d);
}

// The same without a division, for a d fixed for many n: `below` is a hair
// under 1 / d (LinearPlaneOf), so n times it truncates to the quotient or
// one less, and the remainder, exact in float, tells which.
[[gnu::always_inline]] inline int WholeQuotient(float n, float d, float below) noexcept
{
    const int q = static_cast<int>(n * below);
    return q + static_cast<int>(n - static_cast<float>(q) * d >= d);
}

// Luma, cb or cr of each pixel: floor(N / D) for N linear in the channels
// (LinearPlane says how), at most 255.
void LinearValues(const LinearPlane& plane, const std::uint8_t* blue, const std::uint8_t* green,
                  const std::uint8_t* red, std::size_t count, std::uint8_t* out) noexcept
{
    const float wb = plane.blue, wg = plane.green, wr = plane.red, k = plane.constant, d = plane.divisor;
    const float below = plane.below;
    for (std::size_t i = 0; i < count; ++i) {
        const float n = wb * float(blue[i]) + wg * float(green[i]) + wr * float(red[i]) + k;
        out[i] = static_cast<std::uint8_t>(std::min(WholeQuotient(n, d, below), 255));
    }
}

void ValueValues(const std::uint8_t* blue, const std::uint8_t* green, const std::uint8_t* red, std::size_t count,
                 std::uint8_t* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::max(std::max(blue[i], green[i]), red[i]);
}

// What hue and saturation are worked out from: the largest channel, the
// spread (max - min), and HuePlane's sixths of the turn in parts of the
// spread; all below 2^11, so the loop runs on 16-bit lanes.
struct HsvParts {
    std::uint8_t high[kPlaneBatch], spread[kPlaneBatch];
    std::int16_t sixths[kPlaneBatch];
};

void FindHsvParts(const TChannelRuns& runs, HsvParts& parts) noexcept
{
    for (std::size_t i = 0; i < runs.count; ++i) {
        const std::int16_t b = runs.blue[i], g = runs.green[i], r = runs.red[i];
        const std::int16_t high = std::max(std::max(b, g), r);
        const auto d = static_cast<std::int16_t>(high - std::min(std::min(b, g), r));
        const auto fromRed = static_cast<std::int16_t>(g >= b ? g - b : 6 * d + g - b);
        const auto fromGreen = static_cast<std::int16_t>(2 * d + b - r);
        const auto fromBlue = static_cast<std::int16_t>(4 * d + r - g);
        parts.sixths[i] = high == r ? fromRed : high == g ? fromGreen : fromBlue;
        parts.high[i] = static_cast<std::uint8_t>(high);
        parts.spread[i] = static_cast<std::uint8_t>(d);
    }
}

// round(255 d / max) = floor((510 d + max) / 2 max), 0 for black.
void SaturationFromParts(const HsvParts& parts, std::size_t count, std::uint8_t* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const int high = parts.high[i], d = parts.spread[i];
        const int s = WholeQuotient(float(510 * d + high), float(2 * std::max(high, 1)));
        out[i] = static_cast<std::uint8_t>(high == 0 ? 0 : s);
    }
}

// round(256 sixths / 6d) mod 256 = floor((512 sixths + 6d) / 12d) mod 256, 0 for greys.
void HueFromParts(const HsvParts& parts, std::size_t count, std::uint8_t* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const int d = parts.spread[i], sixths = parts.sixths[i];
        const int h = WholeQuotient(float(512 * sixths + 6 * d), float(12 * std::max(d, 1)));
        out[i] = static_cast<std::uint8_t>(d == 0 ? 0 : h & 255);
    }
}

// Hue or saturation, or both (`second` may be null), of a batch.
void HsvValues(Plane plane, std::uint8_t* out, Plane secondPlane, std::uint8_t* second,
               const TChannelRuns& runs) noexcept
{
    HsvParts parts;
    FindHsvParts(runs, parts);
    const auto one = [&](Plane p, std::uint8_t* values) {
        if (p == Plane::Hue)
            HueFromParts(parts, runs.count, values);
        else
            SaturationFromParts(parts, runs.count, values);
    };
    one(plane, out);
    if (second != nullptr)
        one(secondPlane, second);
}

// The cube root of t in [delta^3, 2] from r = 1 / t^(1/3). A first guess
// from the exponent's bits is 3 % off, so e = 1 - t r^3 is at most 0.1, and
// r (1 - e)^(-1/3) = r (1 + e/3 + 2e^2/9 + 14e^3/81 + ...) to the third
// power leaves about 1e-5; a Newton step then squares that, down to
// float's own error, and t r^2 is the root.
[[gnu::always_inline]] inline float CubeRootF(float t) noexcept
{
    std::int32_t bits = 0;
    std::memcpy(&bits, &t, sizeof bits);
    // A third of the bits through float: the guess needs no more precision,
    // and a vector of whole numbers has no division.
    bits = 0x54A2FA8C - static_cast<std::int32_t>(static_cast<float>(bits) * (1.0f / 3));
    float r = 0;
    std::memcpy(&r, &bits, sizeof r);
    const float e = 1 - t * (r * r * r);
    r *= 1 + e * (1.0f / 3 + e * (2.0f / 9 + e * (14.0f / 81)));
    r *= 4.0f / 3 - (t * (1.0f / 3)) * (r * r * r);
    return t * r * r;
}

[[gnu::always_inline]] inline float LabFF(float t) noexcept
{
    const float root = CubeRootF(std::max(t, kLabDelta3));
    return t > kLabDelta3 ? root : t * kLabSlope + 4.0f / 29.0f;
}

// The byte of v as Rounded gives it, and whether v is within kLabSlack of
// half way, where the float value cannot tell which way the double one rounds.
[[gnu::always_inline]] inline std::uint8_t RoundedF(float v, std::uint8_t& doubtful) noexcept
{
    const float w = std::min(std::max(v, 0.0f), 255.0f) + 0.5f;
    const int n = static_cast<int>(w);
    const float above = w - static_cast<float>(n);
    doubtful = static_cast<std::uint8_t>(static_cast<int>(above < kLabSlack) | static_cast<int>(above > 1 - kLabSlack));
    return static_cast<std::uint8_t>(n);
}

// A lab plane's value as cx f(X / Xn) + cy f(Y) + cz f(Z / Zn) + k.
struct LabSum {
    float cx, cy, cz, k;
};

LabSum LabSumOf(Plane plane) noexcept
{
    if (plane == Plane::LabL)  // L* = 116 f(Y) - 16, from 0..100 to 0..255
        return {0, 116 * 2.55f, 0, -16 * 2.55f};
    if (plane == Plane::LabA)  // a* = 500 (f(X / Xn) - f(Y))
        return {500, -500, 0, 128};
    return {0, 200, -200, 128};  // b* = 200 (f(Y) - f(Z / Zn))
}

// One or two lab planes of a batch, in one pass: each pixel's linear light,
// the roots the planes need (f(Y) always) and the planes' bytes in float,
// with the pixels to work out again in double marked.
template <bool NeedX, bool NeedZ, bool Two>
void LabPass(const float* linear, const TChannelRuns& runs, LabSum one, LabSum two, std::uint8_t* __restrict out,
             std::uint8_t* __restrict second, std::uint8_t* __restrict doubtfulOne,
             std::uint8_t* __restrict doubtfulTwo) noexcept
{
    const auto row = [](int r, double white) {
        return std::array<float, 3>{static_cast<float>(kSrgbToXyz[r][0] / white),
                                    static_cast<float>(kSrgbToXyz[r][1] / white),
                                    static_cast<float>(kSrgbToXyz[r][2] / white)};
    };
    const std::array<float, 3> toX = row(0, kWhiteX), toY = row(1, 1.0), toZ = row(2, kWhiteZ);
    for (std::size_t i = 0; i < runs.count; ++i) {
        const float lr = linear[runs.red[i]], lg = linear[runs.green[i]], lb = linear[runs.blue[i]];
        const float fy = LabFF(toY[0] * lr + toY[1] * lg + toY[2] * lb);
        const float fx = NeedX ? LabFF(toX[0] * lr + toX[1] * lg + toX[2] * lb) : 0.0f;
        const float fz = NeedZ ? LabFF(toZ[0] * lr + toZ[1] * lg + toZ[2] * lb) : 0.0f;
        out[i] = RoundedF(one.cx * fx + one.cy * fy + one.cz * fz + one.k, doubtfulOne[i]);
        if constexpr (Two)
            second[i] = RoundedF(two.cx * fx + two.cy * fy + two.cz * fz + two.k, doubtfulTwo[i]);
    }
}

// One or two lab planes (`second` may be null) of a batch.
void LabValues(Plane plane, std::uint8_t* out, Plane secondPlane, std::uint8_t* second, const TLabTables& tables,
               const TChannelRuns& runs) noexcept
{
    const bool two = second != nullptr;
    if (!two)
        secondPlane = plane;
    const bool needX = plane == Plane::LabA || secondPlane == Plane::LabA;
    const bool needZ = plane == Plane::LabB || secondPlane == Plane::LabB;
    using TPass = decltype(&LabPass<false, false, false>);
    static constexpr TPass passes[2][2][2] = {
        {{&LabPass<false, false, false>, &LabPass<false, false, true>},
         {&LabPass<false, true, false>, &LabPass<false, true, true>}},
        {{&LabPass<true, false, false>, &LabPass<true, false, true>},
         {&LabPass<true, true, false>, &LabPass<true, true, true>}},
    };
    std::uint8_t doubtful[2][kPlaneBatch];
    passes[needX][needZ][two](tables.linear, runs, LabSumOf(plane), LabSumOf(secondPlane), out, second, doubtful[0],
                              doubtful[1]);
    const std::size_t n = runs.count;
    const auto redo = [&](Plane p, std::uint8_t* values, const std::uint8_t* flags) {
        // A few in a thousand are doubtful: eight flags at a time pass over the rest.
        for (std::size_t at = 0; at < n; at += 8) {
            std::uint64_t eight = 0;
            std::memcpy(&eight, flags + at, std::min<std::size_t>(8, n - at));
            for (std::size_t i = at; eight != 0; ++i, eight >>= 8)
                if ((eight & 0xFF) != 0)
                    values[i] = PlaneValue(p, ColourMatrix::Bt601, runs.blue[i], runs.green[i], runs.red[i]);
        }
    };
    redo(plane, out, doubtful[0]);
    if (two)
        redo(secondPlane, second, doubtful[1]);
}

// Pixels `step` (3 or 4) bytes apart into runs of blues, greens and reds.
void SplitChannels(const std::uint8_t* pixels, std::size_t count, int step, std::uint8_t* blue, std::uint8_t* green,
                   std::uint8_t* red) noexcept
{
    if (step == 4) {
        for (std::size_t i = 0; i < count; ++i) {
            blue[i] = pixels[4 * i];
            green[i] = pixels[4 * i + 1];
            red[i] = pixels[4 * i + 2];
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        blue[i] = pixels[3 * i];
        green[i] = pixels[3 * i + 1];
        red[i] = pixels[3 * i + 2];
    }
}

// The map cells of a batch's two planes' values.
void Cells(const std::uint8_t* xs, const std::uint8_t* ys, std::size_t count, std::uint16_t* cells) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        cells[i] = static_cast<std::uint16_t>(MapCell(xs[i], ys[i]));
}

// Any plane but the channels and the lab planes.
void Values(Plane plane, const LinearPlane& linearPlane, const TChannelRuns& runs, std::uint8_t* out) noexcept
{
    const std::size_t n = runs.count;
    switch (plane) {
    case Plane::Luma:
    case Plane::Cb:
    case Plane::Cr: return LinearValues(linearPlane, runs.blue, runs.green, runs.red, n, out);
    case Plane::Value: return ValueValues(runs.blue, runs.green, runs.red, n, out);
    case Plane::Saturation:
    case Plane::Hue: return HsvValues(plane, out, plane, nullptr, runs);
    default: return;  // lab planes go to LabValues
    }
}
