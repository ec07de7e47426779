#include "PlaneValues.h"

#include "MapSide.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

// The same kernels are built again for wider vectors where GCC can aim
// single functions at an instruction set.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CHROMAXIS_X86_KERNELS 1
#endif

namespace {

// A plane of the form floor(N / divisor), N = blue b + green g + red r +
// constant; `below` is 1 / divisor less one part in 2^20, rounded to float,
// so that N below is less than N / divisor and more than it less 2^-10.
struct LinearPlane {
    float blue, green, red, constant, divisor, below;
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
    const auto make = [&](long long blue, long long green, long long red, long long constant, long long divisor) {
        const auto below = static_cast<float>((1 - 0x1p-20) / static_cast<double>(divisor));
        return LinearPlane{f(blue), f(green), f(red), f(constant), f(divisor), below};
    };
    if (plane == Plane::Cb) {
        const long long dd = 2 * (w.scale - w.kb);
        return make(2 * (w.scale - w.kb), -2 * kg, -2 * w.kr, 257 * dd, 2 * dd);
    }
    if (plane == Plane::Cr) {
        const long long dd = 2 * (w.scale - w.kr);
        return make(-2 * w.kb, -2 * kg, 2 * (w.scale - w.kr), 257 * dd, 2 * dd);
    }
    return make(2 * w.kb, 2 * kg, 2 * w.kr, w.scale, 2 * w.scale);
}

// A float lab value is within 2.5e-4 of the double one on every colour (500
// times a few units in the last place of two cube roots near 1; found by
// trying every colour with a slack of that size); one within kLabSlack,
// twice that, of half way is worked out again in double.
constexpr float kLabSlack = 5e-4f;

// Lab's f(t) is cbrt(t) above (6/29)^3 and kLabSlope t + 4/29 below.
constexpr float kLabDelta3 = 216.0f / 24389.0f;
constexpr float kLabSlope = 24389.0f / 27.0f / 116.0f;

// The linear light of each byte, in float: what the lab kernels look up.
struct TLabTables {
    float linear[256];
};

const TLabTables& LabTables() noexcept
{
    static const TLabTables tables = [] {
        TLabTables t{};
        for (std::size_t v = 0; v < 256; ++v)
            t.linear[v] = static_cast<float>(LinearSrgb()[v]);
        return t;
    }();
    return tables;
}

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
#pragma GCC target("avx2,fma")
namespace avx2 {
#include "PlaneKernels.h"
}
#pragma GCC pop_options
#pragma GCC push_options
// Sixteen lanes pay: with them the kernels take half the time they take with
// AVX2, two thirds to four fifths for the lab planes.
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl,avx2,fma,prefer-vector-width=512")
namespace avx512 {
#include "PlaneKernels.h"
}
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

const TKernelSet kPortable = CHROMAXIS_KERNEL_SET(portable);
#ifdef CHROMAXIS_X86_KERNELS
const TKernelSet kAvx2 = CHROMAXIS_KERNEL_SET(avx2);
const TKernelSet kAvx512 = CHROMAXIS_KERNEL_SET(avx512);
#endif

// The set of `kernels`, which the processor has.
const TKernelSet* SetOf(PlaneKernels kernels) noexcept
{
#ifdef CHROMAXIS_X86_KERNELS
    if (kernels == PlaneKernels::Avx512)
        return &kAvx512;
    if (kernels == PlaneKernels::Avx2)
        return &kAvx2;
#endif
    (void)kernels;
    return &kPortable;
}

const TKernelSet* BestSet() noexcept
{
    return SetOf(HasPlaneKernels(PlaneKernels::Avx512) ? PlaneKernels::Avx512
                 : HasPlaneKernels(PlaneKernels::Avx2) ? PlaneKernels::Avx2
                                                       : PlaneKernels::Portable);
}

// What counting uses: the best set unless UsePlaneKernels chose another.
std::atomic<const TKernelSet*> chosen{nullptr};

const TKernelSet& Counting() noexcept
{
    static const TKernelSet* const best = BestSet();
    const TKernelSet* set = chosen.load(std::memory_order_relaxed);
    return set != nullptr ? *set : *best;
}

}  // namespace

bool HasPlaneKernels(PlaneKernels kernels) noexcept
{
    if (kernels == PlaneKernels::Portable || kernels == PlaneKernels::Best)
        return true;
#ifdef CHROMAXIS_X86_KERNELS
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (kernels == PlaneKernels::Avx2)
        return avx2;
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

bool UsePlaneKernels(PlaneKernels kernels) noexcept
{
    if (!HasPlaneKernels(kernels))
        return false;
    chosen.store(kernels == PlaneKernels::Best ? nullptr : SetOf(kernels), std::memory_order_relaxed);
    return true;
}

void SplitPixels(const std::uint8_t* pixels, std::size_t count, int step, TChannelRuns& runs) noexcept
{
    runs.count = std::min(count, kPlaneBatch);
    Counting().split(pixels, runs.count, step, runs.blue, runs.green, runs.red);
}

void PlaneValues(Plane plane, ColourMatrix matrix, const TChannelRuns& runs, std::uint8_t* out) noexcept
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
        return Counting().lab(plane, out, plane, nullptr, LabTables(), runs);
    Counting().values(plane, LinearPlaneOf(plane, matrix), runs, out);
}

void PlanePairValues(const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs, std::uint8_t* ys) noexcept
{
    if (IsLab(planes.x) && IsLab(planes.y))
        return Counting().lab(planes.x, xs, planes.y, ys, LabTables(), runs);
    if (IsHueOrSaturation(planes.x) && IsHueOrSaturation(planes.y))
        return Counting().hsv(planes.x, xs, planes.y, ys, runs);
    PlaneValues(planes.x, planes.matrix, runs, xs);
    PlaneValues(planes.y, planes.matrix, runs, ys);
}

void PlanePairCells(const std::uint8_t* xs, const std::uint8_t* ys, std::size_t count, std::uint16_t* cells) noexcept
{
    Counting().cells(xs, ys, count, cells);
}
