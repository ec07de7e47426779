// The compiled part of the chromaxis module: the batch tool's reading and
// counting, its map and its counts files, with the GIL released around the
// work. Arguments are checked and dispatched in chromaxis/__init__.py.

#include "InputPicture.h"
#include "MapToolError.h"
#include "QuotedName.h"

#include "analysis/Channel.h"
#include "analysis/CheckedSum.h"
#include "analysis/CountScale.h"
#include "analysis/CountsFile.h"
#include "analysis/ExactCounts.h"
#include "analysis/Graticule.h"
#include "analysis/MapSide.h"
#include "analysis/PictureRegion.h"
#include "analysis/Plane.h"
#include "analysis/PrepareDistributionMap.h"
#include "core/ByteSource.h"
#include "core/Exception.h"
#include "core/MemoryBudget.h"
#include "core/PixelBudget.h"
#include "core/TBitmap.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// The exception classes, made once as the module is imported.
struct TErrorTypes {
    PyObject* error = nullptr;
    PyObject* damaged = nullptr;
    PyObject* notSupported = nullptr;
    PyObject* overBudget = nullptr;
};
TErrorTypes errorTypes;

// How encoded bytes are named while their message is made; the name is
// taken off again, since bytes have none.
constexpr const char* kBytesName = "<bytes>";

// A reading's failure raised as the exception of its family, with the
// message the command line gives after "chromaxis-map: ".
[[noreturn]] void Raise(std::exception_ptr failure, const std::string& shown, bool named)
{
    std::string text = FailureText(failure, TFailurePlace{shown, {}});
    if (!named && text.starts_with(shown + ": "))
        text.erase(0, shown.size() + 2);
    PyObject* type = errorTypes.error;
    int systemError = 0;
    bool os = false;
    try {
        std::rethrow_exception(failure);
    } catch (const EMapTool&) {
        type = errorTypes.damaged;  // reading throws it only for pixel data cut short or an empty file
    } catch (const EDamaged&) {
        type = errorTypes.damaged;
    } catch (const ENotSupported&) {
        type = errorTypes.notSupported;
    } catch (const EOverBudget&) {
        type = errorTypes.overBudget;
    } catch (const EFOpenError& e) {
        os = true;
        systemError = e.SystemError();
    } catch (const EReadError&) {
        os = true;
    } catch (const EOutOfResources&) {
        type = PyExc_MemoryError;
    } catch (const std::bad_alloc&) {
        type = PyExc_MemoryError;
    } catch (const ECountsOverflow&) {
        type = PyExc_OverflowError;
    } catch (...) {
    }
    if (os) {
        // OSError picks FileNotFoundError, IsADirectoryError, ... from the number.
        const py::object value = systemError != 0 ? py::reinterpret_borrow<py::object>(PyExc_OSError)(systemError, text)
                                                  : py::reinterpret_borrow<py::object>(PyExc_OSError)(text);
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), value.ptr());
    } else {
        PyErr_SetString(type, text.c_str());
    }
    throw py::error_already_set();
}

// Runs `work` without the GIL; its failure is raised by Raise.
template <typename Work>
void Release(const std::string& shown, bool named, Work&& work)
{
    std::exception_ptr failure;
    {
        py::gil_scoped_release release;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        Raise(failure, shown, named);
}

Plane PlaneArgument(const char* name, const std::string& value)
{
    const auto plane = ParsePlane(value);
    if (!plane)
        throw py::value_error(std::string(name) + " wants blue, green or red (or b, g, r, or 0, 1, 2), or luma, cb, cr, "
                                                  "hue, saturation, value, lab-l, lab-a or lab-b, not '" + value + "'");
    return *plane;
}

Channel ChannelArgument(const char* name, const std::string& value)
{
    const auto channel = ParseChannel(value);
    if (!channel)
        throw py::value_error(std::string(name) + " wants blue, green or red (or b, g, r, or 0, 1, 2), not '" + value + "'");
    return *channel;
}

MapPlanes PlanesArgument(const std::string& x, const std::string& y, const std::string& matrix)
{
    const auto parsed = ParseMatrix(matrix);
    if (!parsed)
        throw py::value_error("matrix wants bt601 or bt709, not '" + matrix + "'");
    return {PlaneArgument("x", x), PlaneArgument("y", y), *parsed};
}

py::array_t<std::uint64_t> CountsArray(const TExactCounts& counts)
{
    py::array_t<std::uint64_t> array({kMapSide, kMapSide});
    auto cells = array.mutable_unchecked<2>();
    for (int y = 0; y < kMapSide; ++y)
        for (int x = 0; x < kMapSide; ++x)
            cells(y, x) = counts.At(x, y);
    return array;
}

// What a picture's reading is bounded by: the pixel budget, and a memory
// budget of the call's own, so calls on other threads never wait on it.
struct TReadingBudget {
    MemoryBudget memory;
    PixelBudget pixels;

    TReadingBudget(std::uint64_t maxPixels, std::uint64_t maxMemory) : memory(maxMemory), pixels(BudgetOf(maxPixels))
    {
        pixels.memory = &memory;
    }
};

// A region, as --region counts it: the picture read whole as shown, the
// region cut from it; one off the picture is a wrong argument.
using TRegionArgument = std::optional<std::tuple<int, int, int, int>>;

py::array_t<std::uint64_t> CountSource(const std::function<std::unique_ptr<ByteSource>()>& open, const std::string& shown,
                                       bool named, const MapPlanes& planes, bool skip, std::uint64_t maxPixels,
                                       std::uint64_t maxMemory, const TRegionArgument& regionArgument)
{
    std::optional<TInputCounts> read;
    std::string misfit;
    Release(shown, named, [&] {
        TReadingBudget budget(maxPixels, maxMemory);
        std::ostringstream warnings;  // only a lenient reading warns
        if (!regionArgument) {
            read.emplace(CountInput(open(), shown, planes, budget.pixels, false, warnings, {}, skip));
            return;
        }
        const auto [x, y, width, height] = *regionArgument;
        const PictureRegion region{x, y, width, height};
        read.emplace(TInputCounts{{}, TExactCounts(planes)});
        const TBitmap picture = ReadWholeInput(open(), shown, budget.pixels, false, warnings, read->info);
        if (!RegionFits(region, picture.Width(), picture.Height())) {
            misfit = "region " + RegionText(region) + " is not within " + shown + ", a picture of " +
                     std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) + " pixels";
            return;
        }
        const TBitmap cropped = CropToRegion(picture, region);
        for (int row = 0; row < cropped.Height(); ++row)
            read->counts.AddPixels(cropped.ScanLine(row), static_cast<std::size_t>(cropped.Width()), 3);
    });
    if (!misfit.empty())
        throw py::value_error(misfit);
    return CountsArray(read->counts);
}

// A path is a file, "-" included: standard input is no picture here.
py::array_t<std::uint64_t> CountPath(const std::string& path, const std::string& x, const std::string& y,
                                     const std::string& matrix, bool skip, std::uint64_t maxPixels, std::uint64_t maxMemory,
                                     const TRegionArgument& region)
{
    const MapPlanes planes = PlanesArgument(x, y, matrix);
    return CountSource([&] { return std::make_unique<FileSource>(path); }, QuotedName(path), true, planes, skip,
                       maxPixels, maxMemory, region);
}

py::array_t<std::uint64_t> CountBytes(const py::buffer& data, const std::string& x, const std::string& y,
                                      const std::string& matrix, bool skip, std::uint64_t maxPixels, std::uint64_t maxMemory,
                                      const TRegionArgument& region)
{
    const MapPlanes planes = PlanesArgument(x, y, matrix);
    // Held until the count ends, so the bytes stay where they are.
    const py::buffer_info info = data.request();
    bool contiguous = true;
    py::ssize_t expected = info.itemsize;
    for (py::ssize_t d = info.ndim - 1; d >= 0; --d) {
        contiguous = contiguous && (info.shape[d] == 1 || info.strides[d] == expected);
        expected *= info.shape[d];
    }
    if (!contiguous)
        throw py::value_error("the bytes of a picture must be contiguous");
    const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(info.ptr),
                                              static_cast<std::size_t>(info.size * info.itemsize));
    return CountSource([&] { return std::make_unique<MemorySource>(bytes); }, kBytesName, false, planes, skip, maxPixels,
                       maxMemory, region);
}

// The pixels of an array (H, W, 3 or 4) and how they lie in memory.
struct TPixelArray {
    const std::uint8_t* data;
    py::ssize_t height, width, channels;
    py::ssize_t rowStep, pixelStep, channelStep;  // in bytes, any sign
    bool rgb;    // red first, else blue first
    bool alpha;  // the fourth channel leaves out pixels of alpha 0
};

// Rows [first, last) counted into `counts`: packed pixels as they lie (the
// counts' planes then name red and blue as the array holds them), any other
// layout as a reader's rows of blue, green, red (and alpha).
void CountRows(const TPixelArray& a, py::ssize_t first, py::ssize_t last, bool packed, TExactCounts& counts)
{
    if (packed) {
        const int bytesPerPixel = static_cast<int>(a.channels);
        if (a.rowStep == a.width * a.pixelStep) {
            counts.AddPixels(a.data + first * a.rowStep, static_cast<std::size_t>((last - first) * a.width), bytesPerPixel);
        } else {
            for (py::ssize_t row = first; row < last; ++row)
                counts.AddPixels(a.data + row * a.rowStep, static_cast<std::size_t>(a.width), bytesPerPixel);
        }
        return;
    }
    TCountingSink sink(counts, a.alpha);
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(a.width) * 3), opacity(static_cast<std::size_t>(a.width));
    const py::ssize_t blue = (a.rgb ? 2 : 0) * a.channelStep, red = (a.rgb ? 0 : 2) * a.channelStep;
    for (py::ssize_t row = first; row < last; ++row) {
        const std::uint8_t* pixel = a.data + row * a.rowStep;
        for (py::ssize_t column = 0; column < a.width; ++column, pixel += a.pixelStep) {
            std::uint8_t* out = &bgr[static_cast<std::size_t>(column) * 3];
            out[0] = pixel[blue];
            out[1] = pixel[a.channelStep];
            out[2] = pixel[red];
            if (a.alpha)
                opacity[static_cast<std::size_t>(column)] = pixel[3 * a.channelStep];
        }
        if (a.alpha)
            sink.RowWithAlpha(static_cast<int>(row), bgr, opacity);
        else
            sink.Row(static_cast<int>(row), bgr);
    }
}

// Pixels of an array of any strides, in the order red, green, blue (rgb) or
// blue, green, red, counted as a reader's rows are; a large array in bands
// of rows, one a core, their counts added.
py::array_t<std::uint64_t> CountArray(const py::array& array, const std::string& x, const std::string& y,
                                      const std::string& matrix, bool skip, bool rgb)
{
    const MapPlanes planes = PlanesArgument(x, y, matrix);
    const TPixelArray a{static_cast<const std::uint8_t*>(array.data()), array.shape(0), array.shape(1), array.shape(2),
                        array.strides(0), array.strides(1), array.strides(2), rgb, array.shape(2) == 4 && skip};
    // Packed pixels of two channels need no copy: red and blue trade places in the planes instead.
    const bool packed = a.channelStep == 1 && a.pixelStep == a.channels && !a.alpha && planes.Channels();
    const auto swap = [&](Plane plane) {
        return !(packed && rgb) ? plane : plane == Plane::Blue ? Plane::Red : plane == Plane::Red ? Plane::Blue : plane;
    };
    const MapPlanes counted{swap(planes.x), swap(planes.y), planes.matrix};
    std::optional<TExactCounts> counts;
    Release(kBytesName, false, [&] {
        // At least a megapixel a band: smaller ones cost more to start and add than they save.
        constexpr py::ssize_t kBandPixels = py::ssize_t{1} << 20;
        const py::ssize_t cores = std::max(1u, std::thread::hardware_concurrency());
        const py::ssize_t most = std::max<py::ssize_t>(1, std::min<py::ssize_t>({cores, a.height, 16}));
        const py::ssize_t bands = std::clamp<py::ssize_t>(a.height * a.width / kBandPixels, 1, most);
        counts.emplace(counted);
        if (bands <= 1)
            return CountRows(a, 0, a.height, packed, *counts);
        std::vector<TExactCounts> partial(static_cast<std::size_t>(bands - 1), TExactCounts(counted));
        std::vector<std::exception_ptr> failures(partial.size());
        std::vector<std::thread> threads;
        const auto rowOf = [&](py::ssize_t band) { return a.height * band / bands; };
        for (py::ssize_t band = 1; band < bands; ++band)
            threads.emplace_back([&, band] {
                try {
                    CountRows(a, rowOf(band), rowOf(band + 1), packed, partial[static_cast<std::size_t>(band - 1)]);
                } catch (...) {
                    failures[static_cast<std::size_t>(band - 1)] = std::current_exception();
                }
            });
        std::exception_ptr failure;
        try {
            CountRows(a, 0, rowOf(1), packed, *counts);
        } catch (...) {
            failure = std::current_exception();
        }
        for (std::thread& thread : threads)
            thread.join();
        for (const std::exception_ptr& other : failures)
            failure = failure ? failure : other;
        if (failure)
            std::rethrow_exception(failure);
        for (const TExactCounts& more : partial)
            counts->Merge(more);
    });
    return CountsArray(*counts);
}

// The map the batch tool writes for these counts, as rows of red, green, blue.
py::array_t<std::uint8_t> Render(const py::array_t<std::uint64_t, py::array::c_style>& cells, const std::string& zName,
                                 const std::string& scaleName, bool graticule, const std::string& x, const std::string& y,
                                 const std::string& matrix)
{
    const MapPlanes planes = PlanesArgument(x, y, matrix);
    const Channel z = ChannelArgument("z", zName);
    const auto scale = ParseCountScale(scaleName);
    if (!scale)
        throw py::value_error("scale wants clip, peak, sqrt or log, not '" + scaleName + "'");
    py::array_t<std::uint8_t> rgb({kMapSide, kMapSide, 3});
    auto out = rgb.mutable_unchecked<3>();
    const auto in = cells.unchecked<2>();
    std::optional<TBitmap> map;
    Release(kBytesName, false, [&] {
        TExactCounts counts(planes);
        for (int row = 0; row < kMapSide; ++row)
            for (int column = 0; column < kMapSide; ++column)
                if (const std::uint64_t n = in(row, column); n != 0)
                    counts.AddCell(column, row, n);
        map.emplace();
        PrepareDistributionMap(*map);
        counts.FillMap(*map, z, *scale);
        if (graticule)
            DrawGraticule(*map, planes, z);
    });
    for (int row = 0; row < kMapSide; ++row) {
        const std::uint8_t* line = map->ScanLine(row);
        for (int column = 0; column < kMapSide; ++column)
            for (int c = 0; c < 3; ++c)
                out(row, column, c) = line[3 * column + 2 - c];
    }
    return rgb;
}

bool HasGraticuleOf(const std::string& x, const std::string& y, const std::string& matrix)
{
    return HasGraticule(PlanesArgument(x, y, matrix));
}

// A counts file's counts, and the planes and matrix its CSV header names
// (None for a NumPy array, which names none).
py::tuple LoadCounts(const std::string& path)
{
    std::optional<TExactCounts> counts;
    std::optional<MapPlanes> named;
    Release(QuotedName(path), true, [&] {
        FileSource source(path);
        named = CountsCsvPlanes(source.Peek(kCountsSignatureBytes));
        counts.emplace(named.value_or(MapPlanes{}));
        AddCountsFile(source, *counts);
    });
    py::object x = py::none(), y = py::none(), matrix = py::none();
    if (named) {
        x = py::str(PlaneName(named->x));
        y = py::str(PlaneName(named->y));
        if (named->UseMatrix())
            matrix = py::str(MatrixName(named->matrix));
    }
    return py::make_tuple(CountsArray(*counts), x, y, matrix);
}

std::uint64_t MemorySizeArgument(const std::string& text)
{
    const auto size = ParseMemorySize(text);
    if (!size)
        throw py::value_error("max_memory wants a size in bytes, with K, M or G after it, not '" + text + "'");
    return *size;
}

PyObject* NewError(py::module_& m, const char* name, PyObject* base, const char* doc)
{
    PyObject* type = PyErr_NewExceptionWithDoc((std::string("chromaxis.") + name).c_str(), doc, base, nullptr);
    if (type == nullptr)
        throw py::error_already_set();
    m.add_object(name, py::reinterpret_borrow<py::object>(type));
    return type;
}

}  // namespace

PYBIND11_MODULE(_chromaxis, m)
{
    m.doc() = "The compiled part of chromaxis; use the chromaxis module.";
    errorTypes.error = NewError(m, "Error", PyExc_ValueError, "A picture or counts file that cannot be counted.");
    errorTypes.damaged = NewError(m, "DamagedPicture", errorTypes.error,
                                  "The bytes break their format's rules, or end too soon.");
    errorTypes.notSupported = NewError(m, "NotSupported", errorTypes.error,
                                       "A format, or a kind of picture in a format, that is not read.");
    errorTypes.overBudget = NewError(m, "OverBudget", errorTypes.error,
                                     "A picture over the pixel limit, or whose reading needs more memory than allowed.");
    m.attr("DEFAULT_MAX_PIXELS") = kDefaultMaxPixels;
    m.attr("DEFAULT_MAX_MEMORY") = kDefaultMaxMemory;
    m.def("count_path", &CountPath);
    m.def("count_bytes", &CountBytes);
    m.def("count_array", &CountArray);
    m.def("render", &Render);
    m.def("has_graticule", &HasGraticuleOf);
    m.def("load_counts", &LoadCounts);
    m.def("memory_size", &MemorySizeArgument);
}
