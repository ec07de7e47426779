#include "PlaneValues.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// A float lab value is within about 5e-4 of the double one (500 times a few
// units in the last place of two cube roots near 1); one within kLabSlack of
// half way is worked out again in double.
constexpr float kLabSlack = 2e-3f;

const std::array<float, 256>& LinearSrgbF() noexcept
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (std::size_t v = 0; v < t.size(); ++v)
            t[v] = static_cast<float>(LinearSrgb()[v]);
        return t;
    }();
    return table;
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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define CHROMAXIS_AVX2_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2,fma,bmi,bmi2,lzcnt,popcnt,f16c,movbe")
namespace avx2 {
#include "PlaneKernels.h"
}
#pragma GCC pop_options
#endif

bool BestIsAvx2() noexcept
{
    static const bool best = HasPlaneKernels(PlaneKernels::Avx2);
    return best;
}

} // namespace

bool HasPlaneKernels(PlaneKernels kernels) noexcept
{
    if (kernels == PlaneKernels::Portable)
        return true;
#ifdef CHROMAXIS_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

void SplitPixels(const std::uint8_t* pixels, std::size_t count, int step, TChannelRuns& runs) noexcept
{
    runs.count = std::min(count, kPlaneBatch);
#ifdef CHROMAXIS_AVX2_KERNELS
    if (BestIsAvx2())
        return avx2::SplitChannels(pixels, runs.count, step, runs.blue, runs.green, runs.red);
#endif
    portable::SplitChannels(pixels, runs.count, step, runs.blue, runs.green, runs.red);
}

void PlaneValuesWith(PlaneKernels kernels, Plane plane, ColourMatrix matrix, const TChannelRuns& runs,
                     std::uint8_t* out) noexcept
{
    const std::size_t n = runs.count;
    switch (plane) {
    case Plane::Blue:
        std::memcpy(out, runs.blue, n);
        return;
    case Plane::Green:
        std::memcpy(out, runs.green, n);
        return;
    case Plane::Red:
        std::memcpy(out, runs.red, n);
        return;
    default:
        break;
    }
#ifdef CHROMAXIS_AVX2_KERNELS
    if (kernels == PlaneKernels::Avx2 && HasPlaneKernels(kernels))
        return avx2::Values(plane, LinearPlaneOf(plane, matrix), LinearSrgbF().data(), runs, out);
#endif
    (void)kernels;
    portable::Values(plane, LinearPlaneOf(plane, matrix), LinearSrgbF().data(), runs, out);
}

void PlanePairValues(const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs, std::uint8_t* ys) noexcept
{
    PlanePairValuesWith(BestIsAvx2() ? PlaneKernels::Avx2 : PlaneKernels::Portable, planes, runs, xs, ys);
}

void PlanePairValuesWith(PlaneKernels kernels, const MapPlanes& planes, const TChannelRuns& runs, std::uint8_t* xs,
                         std::uint8_t* ys) noexcept
{
    const bool lab = IsLab(planes.x) && IsLab(planes.y);
    if (!lab && !(IsHueOrSaturation(planes.x) && IsHueOrSaturation(planes.y))) {
        PlaneValuesWith(kernels, planes.x, planes.matrix, runs, xs);
        PlaneValuesWith(kernels, planes.y, planes.matrix, runs, ys);
        return;
    }
#ifdef CHROMAXIS_AVX2_KERNELS
    if (kernels == PlaneKernels::Avx2 && HasPlaneKernels(kernels)) {
        if (lab)
            return avx2::LabValues(planes.x, xs, planes.y, ys, LinearSrgbF().data(), runs);
        return avx2::HsvValues(planes.x, xs, planes.y, ys, runs);
    }
#endif
    if (lab)
        return portable::LabValues(planes.x, xs, planes.y, ys, LinearSrgbF().data(), runs);
    portable::HsvValues(planes.x, xs, planes.y, ys, runs);
}
