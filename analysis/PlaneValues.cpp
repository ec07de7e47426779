#include "PlaneValues.h"

#include "MapSide.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

// The x86-64 vector kernels are built where GCC can aim single functions at
// an instruction set.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CHROMAXIS_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace {

// A plane of the form floor(N / divisor), N = blue b + green g + red r +
// constant.
struct LinearPlane {
    float blue, green, red, constant, divisor;
};

// Luma is round(Y / scale), Y = kr r + kg g + kb b in parts of scale, so
// N = 2Y + scale over 2 scale. Cb is 128 + round(n / dd), n = scale b - Y,
// dd = 2 (scale - kb), so N = 2n + 257 dd over 2 dd, which keeps N above 0;
// cr likewise with red. Every N is a whole number below 2^24 and every
// divisor below 2^16, as WholeQuotient needs.
LinearPlane LinearPlaneOf(Plane plane, ColourMatrix matrix) noexcept
{
    const LumaWeights w = LumaWeightsOf(matrix);
    const long long kg = w.scale - w.kr - w.kb;
    const auto f = [](long long v) { return static_cast<float>(v); };
    if (plane == Plane::Cb) {
        const long long dd = 2 * (w.scale - w.kb);
        return {f(2 * (w.scale - w.kb)), f(-2 * kg), f(-2 * w.kr), f(257 * dd), f(2 * dd)};
    }
    if (plane == Plane::Cr) {
        const long long dd = 2 * (w.scale - w.kr);
        return {f(-2 * w.kb), f(-2 * kg), f(2 * (w.scale - w.kr)), f(257 * dd), f(2 * dd)};
    }
    return {f(2 * w.kb), f(2 * kg), f(2 * w.kr), f(w.scale), f(2 * w.scale)};
}

// In the portable kernels a float lab value is within 2.5e-4 of the double
// one on every colour (500 times a few units in the last place of two cube
// roots near 1; found by trying every colour with a slack of that size); one
// within kLabSlack, twice that, of half way is worked out again in double.
// The AVX2 and AVX-512 kernels have their own, kLabSlackV.
constexpr float kLabSlack = 5e-4f;

// Lab's f(t) is cbrt(t) above (6/29)^3 and kLabSlope t + 4/29 below.
constexpr float kLabDelta3 = 216.0f / 24389.0f;
constexpr float kLabSlope = 24389.0f / 27.0f / 116.0f;

// What the lab kernels look up: the linear light of each byte, that light's
// float as four planes of bytes (byte k of every entry together), and cube
// roots in pieces. On each of the P equal parts [1 + s/P, 1 + (s+1)/P) of
// [1, 2) a polynomial in w = m - s/P, and the cube root of each power of
// two by its exponent field mod 8 or 16 (the AVX2 and AVX-512 kernels'
// permutes read three bits or four), so cbrt(m 2^e) = poly(w) cbrt(2^e).
struct TLabTables {
    alignas(64) float linear[256];
    alignas(64) std::uint8_t linearBytes[4][256];
    alignas(64) float cubic[4][16];   // [k][s]: the coefficient of w^k, P = 16
    alignas(64) float quartic[5][8];  // P = 8
    alignas(64) float octave[16];
};

// The pieces' polynomials, of degree D: each interpolates cbrt at the
// Chebyshev nodes of its part, which keeps it within 1e-8 of the root, well
// below float's own rounding (cubics on sixteenths, quartics on eighths).
// It is fitted in u = P (m - 1) - s in [0, 1), where the equations are well
// conditioned, then written in w (u = P w - P), which the kernels get from
// t's bits in one step.
template <int P, int D>
void FitCubeRoots(float (&coefficients)[D + 1][P])
{
    constexpr int n = D + 1;
    static_assert(n == 4 || n == 5);
    // cos((2j + 1) pi / 2n), written out: no more of the maths library than the roots themselves.
    constexpr double nodes4[4] = {0.92387953251128676, 0.38268343236508977, -0.38268343236508977,
                                  -0.92387953251128676};
    constexpr double nodes5[5] = {0.95105651629515357, 0.58778525229247314, 0, -0.58778525229247314,
                                  -0.95105651629515357};
    for (int s = 0; s < P; ++s) {
        double a[n][n + 1];  // the equations sum d_k u_j^k = cbrt(m_j), augmented
        for (int j = 0; j < n; ++j) {
            const double u = 0.5 + 0.5 * (n == 4 ? nodes4[j] : nodes5[j]);
            for (int k = 0; k < n; ++k)
                a[j][k] = k == 0 ? 1 : a[j][k - 1] * u;
            a[j][n] = std::cbrt(1 + (s + u) / P);
        }
        for (int col = 0; col < n; ++col) {
            int pivot = col;
            for (int r = col + 1; r < n; ++r)
                if (std::abs(a[r][col]) > std::abs(a[pivot][col]))
                    pivot = r;
            std::swap(a[col], a[pivot]);
            for (int r = 0; r < n; ++r)
                if (r != col) {
                    const double factor = a[r][col] / a[col][col];
                    for (int k = col; k <= n; ++k)
                        a[r][k] -= factor * a[col][k];
                }
        }
        // d_k (P w - P)^k = d_k P^k sum_j C(k, j) w^j (-1)^(k - j)
        double c[n] = {}, binomial[n + 1] = {1};  // room for the row after the last
        for (int k = 0; k < n; ++k) {
            double power = 1;
            for (int i = 0; i < k; ++i)
                power *= P;
            for (int j = 0; j <= k; ++j)
                c[j] += a[k][n] / a[k][k] * power * binomial[j] * ((k - j) % 2 == 0 ? 1 : -1);
            for (int j = k + 1; j > 0; --j)  // the next row of Pascal's triangle
                binomial[j] += binomial[j - 1];
        }
        for (int j = 0; j < n; ++j)
            coefficients[j][s] = static_cast<float>(c[j]);
    }
}

const TLabTables& LabTables() noexcept
{
    static const TLabTables tables = [] {
        TLabTables t{};
        for (std::size_t v = 0; v < 256; ++v) {
            t.linear[v] = static_cast<float>(LinearSrgb()[v]);
            std::uint32_t bits = 0;
            std::memcpy(&bits, &t.linear[v], sizeof bits);
            for (int k = 0; k < 4; ++k)
                t.linearBytes[k][v] = static_cast<std::uint8_t>(bits >> (8 * k));
        }
        FitCubeRoots<16, 3>(t.cubic);
        FitCubeRoots<8, 4>(t.quartic);
        // Lab's roots are of (6/29)^3 <= t < 2: exponents -7 .. 0, fields 120 .. 127, which are 0 .. 7 mod 8
        // and 8 .. 15 mod 16.
        for (int i = 0; i < 16; ++i)
            t.octave[i] = static_cast<float>(std::cbrt(1.0 / (1 << (7 - i % 8))));
        return t;
    }();
    return tables;
}

#ifdef CHROMAXIS_X86_KERNELS
// For taking 16 pixels of 3 bytes apart: kSplitMasks[channel][part] picks
// that channel's bytes out of the part-th 16 bytes (0x80 picks none).
constexpr std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> kSplitMasks = [] {
    std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> masks{};
    for (std::size_t channel = 0; channel < 3; ++channel)
        for (std::size_t part = 0; part < 3; ++part)
            for (std::size_t pixel = 0; pixel < 16; ++pixel) {
                const std::size_t at = 3 * pixel + channel;
                masks[channel][part][pixel] = at / 16 == part ? std::uint8_t(at % 16) : std::uint8_t{0x80};
            }
    return masks;
}();

// For taking 64 pixels of 3 bytes apart with byte permutes: pixel j's byte
// of a channel is byte 3j + channel of 192. Those below 128 are picked out
// of the first two 64 bytes (firstTwo), the rest out of the last (last,
// in the lanes fromLast marks).
struct TSplit64 {
    std::array<std::uint8_t, 64> firstTwo, last;
    std::uint64_t fromLast;
};

constexpr std::array<TSplit64, 3> kSplit64 = [] {
    std::array<TSplit64, 3> split{};
    for (std::size_t channel = 0; channel < 3; ++channel)
        for (std::size_t pixel = 0; pixel < 64; ++pixel) {
            const std::size_t at = 3 * pixel + channel;
            if (at < 128) {
                split[channel].firstTwo[pixel] = static_cast<std::uint8_t>(at);
            } else {
                split[channel].last[pixel] = static_cast<std::uint8_t>(at - 128);
                split[channel].fromLast |= std::uint64_t{1} << pixel;
            }
        }
    return split;
}();
#endif

bool IsLab(Plane plane) noexcept
{
    return plane == Plane::LabL || plane == Plane::LabA || plane == Plane::LabB;
}

bool IsHueOrSaturation(Plane plane) noexcept
{
    return plane == Plane::Hue || plane == Plane::Saturation;
}

namespace portable {
#include "PlaneKernels.h"
}

#ifdef CHROMAXIS_X86_KERNELS
#pragma GCC push_options
// Only what HasPlaneKernels asks the processor for.
#pragma GCC target("avx2,fma,bmi2")
#define CHROMAXIS_KERNELS_AVX2 1
namespace avx2 {
#include "PlaneKernels.h"
}
#undef CHROMAXIS_KERNELS_AVX2
#pragma GCC pop_options
// Sixteen lanes where the processor has them.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx2,fma,bmi2,prefer-vector-width=512")
#define CHROMAXIS_KERNELS_AVX512 1
// GCC 12's AVX-512 intrinsics start from a vector initialised with itself,
// which its own uninitialised-use warning then reports in every caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
namespace avx512 {
#include "PlaneKernels.h"
}
#pragma GCC diagnostic pop
#undef CHROMAXIS_KERNELS_AVX512
#pragma GCC pop_options
#endif

// One instruction set's kernels.
struct TKernelSet {
    decltype(&portable::SplitChannels) split;
    decltype(&portable::Values) values;
    decltype(&portable::LabValues) lab;
    decltype(&portable::HsvValues) hsv;
    decltype(&portable::Cells) cells;
};

#define CHROMAXIS_KERNEL_SET(set) \
    TKernelSet{&set::SplitChannels, &set::Values, &set::LabValues, &set::HsvValues, &set::Cells}

const TKernelSet& Counting() noexcept;

// The set of `kernels`, or the portable one where the processor lacks them.
const TKernelSet& SetOf(PlaneKernels kernels) noexcept
{
    if (kernels == PlaneKernels::Best)
        return Counting();
    static const TKernelSet portableSet = CHROMAXIS_KERNEL_SET(portable);
#ifdef CHROMAXIS_X86_KERNELS
    static const TKernelSet avx2Set = CHROMAXIS_KERNEL_SET(avx2);
    static const TKernelSet avx512Set = CHROMAXIS_KERNEL_SET(avx512);
    if (HasPlaneKernels(kernels))
        return kernels == PlaneKernels::Avx512 ? avx512Set : kernels == PlaneKernels::Avx2 ? avx2Set : portableSet;
#endif
    (void)kernels;
    return portableSet;
}

// The set UsePlaneKernels chose, if any.
std::atomic<const TKernelSet*> chosen{nullptr};

const TKernelSet& Best() noexcept
{
    static const TKernelSet& best = SetOf(HasPlaneKernels(PlaneKernels::Avx512) ? PlaneKernels::Avx512
                                          : HasPlaneKernels(PlaneKernels::Avx2)   ? PlaneKernels::Avx2
                                                                                  : PlaneKernels::Portable);
    return best;
}

const TKernelSet& Counting() noexcept
{
    const TKernelSet* set = chosen.load(std::memory_order_relaxed);
    return set != nullptr ? *set : Best();
}

}  // namespace

bool HasPlaneKernels(PlaneKernels kernels) noexcept
{
    if (kernels == PlaneKernels::Portable || kernels == PlaneKernels::Best)
        return true;
#ifdef CHROMAXIS_X86_KERNELS
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
    if (kernels == PlaneKernels::Avx2)
        return avx2;
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}

bool UsePlaneKernels(PlaneKernels kernels) noexcept
{
    if (!HasPlaneKernels(kernels))
        return false;
    chosen.store(kernels == PlaneKernels::Best ? nullptr : &SetOf(kernels), std::memory_order_relaxed);
    return true;
}

void SplitPixels(const std::uint8_t* pixels, std::size_t count, int step, TChannelRuns& runs) noexcept
{
    runs.count = std::min(count, kPlaneBatch);
    Counting().split(pixels, runs.count, step, runs.blue, runs.green, runs.red);
}

void PlaneValuesWith(PlaneKernels kernels, Plane plane, ColourMatrix matrix, const TChannelRuns& runs,
                     std::uint8_t* out) noexcept
{
    const std::size_t n = runs.count;
    switch (plane) {
    case Plane::Blue: std::memcpy(out, runs.blue, n); return;
    case Plane::Green: std::memcpy(out, runs.green, n); return;
    case Plane::Red: std::memcpy(out, runs.red, n); return;
    default: break;
    }
    // The lab tables only for lab planes: the others need not build them.
    if (IsLab(plane))
        return SetOf(kernels).lab(plane, out, plane, nullptr, LabTables(), runs);
    SetOf(kernels).values(plane, LinearPlaneOf(plane, matrix), runs, out);
}

void PlanePairValues(const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs, std::uint8_t* ys) noexcept
{
    PlanePairValuesWith(PlaneKernels::Best, planes, runs, xs, ys);
}

void PlanePairCells(const std::uint8_t* xs, const std::uint8_t* ys, std::size_t count, std::uint16_t* cells) noexcept
{
    Counting().cells(xs, ys, count, cells);
}

void PlanePairValuesWith(PlaneKernels kernels, const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs,
                         std::uint8_t* ys) noexcept
{
    const TKernelSet& set = SetOf(kernels);
    if (IsLab(planes.x) && IsLab(planes.y))
        return set.lab(planes.x, xs, planes.y, ys, LabTables(), runs);
    if (IsHueOrSaturation(planes.x) && IsHueOrSaturation(planes.y))
        return set.hsv(planes.x, xs, planes.y, ys, runs);
    PlaneValuesWith(kernels, planes.x, planes.matrix, runs, xs);
    PlaneValuesWith(kernels, planes.y, planes.matrix, runs, ys);
}
