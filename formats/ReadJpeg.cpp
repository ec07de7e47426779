#include "ReadJpeg.h"

#include "ExifOrientation.h"

#include "core/BackgroundRowSink.h"
#include "core/Exception.h"
#include "core/OutOfResources.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr std::size_t kInputChunk = 64 * 1024;

// libjpeg's other buffers beside the coefficients: a few rows of the widest
// picture the budget allows, with room to spare.
constexpr std::uint64_t kMostOtherBytes = std::uint64_t{256} << 20;
// Rows are decoded and handed on in bands of about this many bytes: large
// enough that handing a band over costs little beside decoding it, small
// enough that a band is still in the cache when the sink takes it.
constexpr std::size_t kBandBytes = 1024 * 1024;

int BandRows(std::size_t rowBytes)
{
    return static_cast<int>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, 64));
}

// Each scan of a multi-scan file goes over the blocks of its components,
// however few bits it holds: a small hostile file of many scans could make a
// large picture take hours. Common progressions go over each block five to
// eight times in all; past this many times the whole picture's blocks, the
// file is refused. At about 20 ns a block visited, that keeps a file within
// about 1.2 s of processor time per 100 megapixels it claims, besides its
// decoding.
constexpr std::uint64_t kMostPassesOverTheBlocks = 24;
// Small pictures may take any common progression whatever their size.
constexpr std::uint64_t kLeastBlockVisits = std::uint64_t{1} << 16;
constexpr int kMostScans = 1000;

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It must not throw either: C++ exceptions may not unwind libjpeg's C frames.
// So error_exit keeps the library's message and jumps back to the setjmp in
// CallLibjpeg, the only place that calls into the library, which throws the
// failure once libjpeg's frames are gone.
struct ErrorShim {
    jpeg_error_mgr manager{};  // first, so the library's pointer to it is a pointer to the shim
    std::jmp_buf landing;
    char message[JMSG_LENGTH_MAX] = {};
    bool tooManyScans = false;
    bool tooMuchWork = false;
    bool takingScans = false;  // while the library takes in every scan, before the first row comes out
    std::uint64_t blockVisits = 0;
    std::uint64_t mostBlockVisits = UINT64_MAX;
};

void ExitToLanding(j_common_ptr cinfo)
{
    auto* shim = reinterpret_cast<ErrorShim*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, shim->message);
    std::longjmp(shim->landing, 1);
}

// Warnings are not printed; the library carries on past them.
void KeepQuiet(j_common_ptr) {}

// Called as the library takes in each row of blocks of a scan of a
// multi-scan file (and as rows are given out, which is not counted); stops a
// file with too many scans, or scans that go over the picture too many
// times, the way error_exit stops a damaged one.
void CountWork(j_common_ptr common)
{
    const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto* shim = reinterpret_cast<ErrorShim*>(cinfo->err);
    if (!shim->takingScans)
        return;
    // One call takes in each of the scan's components' v_samp_factor rows of blocks.
    for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
        const jpeg_component_info* component = cinfo->cur_comp_info[i];
        if (component != nullptr)
            shim->blockVisits += std::uint64_t{component->width_in_blocks} * component->v_samp_factor;
    }
    shim->tooManyScans = cinfo->input_scan_number > kMostScans;
    shim->tooMuchWork = shim->blockVisits > shim->mostBlockVisits;
    if (shim->tooManyScans || shim->tooMuchWork)
        std::longjmp(shim->landing, 1);
}

// Every block of every component, once.
std::uint64_t PictureBlocks(const jpeg_decompress_struct& cinfo)
{
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    return blocks;
}

// Feeds libjpeg from the source. An exception from the source is parked here
// and the library is stopped through error_exit.
struct SourceShim {
    jpeg_source_mgr manager{};  // first, as above; starts with nothing buffered
    ByteSource* source = nullptr;
    std::exception_ptr failure;
    bool started = false;
    std::vector<std::uint8_t> buffer;
};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo)
{
    auto* shim = reinterpret_cast<SourceShim*>(cinfo->src);
    std::size_t got = 0;
    bool failed = false;
    try {
        got = shim->source->Read(shim->buffer);
    } catch (...) {
        shim->failure = std::current_exception();
        failed = true;
    }
    // Out of the catch block before leaving by longjmp: nothing here needs destroying.
    if (failed)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (got == 0)
        ERREXIT(cinfo, shim->started ? JERR_INPUT_EOF : JERR_INPUT_EMPTY);  // a file cut short is refused
    shim->started = true;
    shim->manager.next_input_byte = shim->buffer.data();
    shim->manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* manager = cinfo->src;
    while (count > static_cast<long>(manager->bytes_in_buffer)) {
        count -= static_cast<long>(manager->bytes_in_buffer);
        manager->bytes_in_buffer = 0;
        FillInput(cinfo);
    }
    if (count > 0) {
        manager->next_input_byte += count;
        manager->bytes_in_buffer -= static_cast<std::size_t>(count);
    }
}

// Destroys the decompressor however the reader ends.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

const char* ColourName(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return "grey";
    case JCS_YCbCr:
        return "ycbcr";
    case JCS_RGB:
        return "rgb";
    case JCS_CMYK:
        return "cmyk";
    case JCS_YCCK:
        return "ycck";
    default:
        return nullptr;
    }
}

// What libjpeg allocates for the coefficients of a file of several scans
// (its whole-picture buffer rounds each component up to whole sampling units).
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo)
{
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const auto roundUp = [](std::uint64_t n, std::uint64_t unit) { return (n + unit - 1) / unit * unit; };
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

// A file of several scans keeps every coefficient (128 bytes a block of 8 x 8
// samples, each component at its own sampling) until the last scan: they are
// reserved from the memory budget before the library allocates them.
TReservation ReserveCoefficients(const jpeg_decompress_struct& cinfo, const PictureInfo& info, const PixelBudget& budget)
{
    if (!info.interlaced)
        return {};
    return ReserveFor(info, budget, CoefficientBytes(cinfo));
}

// As OpenCV reads CMYK JPEGs: the samples as Adobe's programs store them,
// inverted (255 is no ink), so each of red, green and blue is k scaled by its
// own ink's sample, in integers: k - (255 - ink) * k / 256.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[0] = static_cast<std::uint8_t>(k - ((255 - cmyk[2]) * k >> 8));
        bgr[1] = static_cast<std::uint8_t>(k - ((255 - cmyk[1]) * k >> 8));
        bgr[2] = static_cast<std::uint8_t>(k - ((255 - cmyk[0]) * k >> 8));
    }
}

}  // namespace

// Valid kinds of JPEG this build of the library does not decode, told from
// its refusal: a precision other than its 8 bits (12-bit pictures), and the
// frame kinds it has no decoder for (arithmetic coding it decodes).
// Anything else it refuses is damage.
void RefuseKind(const jpeg_error_mgr& error)
{
    if (error.msg_code == JERR_BAD_PRECISION && error.msg_parm.i[0] == 12)
        throw ENotSupported("12-bit JPEG pictures are not supported");
    if (error.msg_code == JERR_SOF_UNSUPPORTED) {
        switch (error.msg_parm.i[0]) {
        case 0xC3:  // lossless, Huffman-coded
        case 0xCB:  // lossless, arithmetic-coded
            throw ENotSupported("lossless JPEG pictures are not supported");
        case 0xC5: case 0xC6: case 0xC7:  // differential frames of a hierarchical picture
        case 0xCD: case 0xCE: case 0xCF:
            throw ENotSupported("hierarchical JPEG pictures are not supported");
        }
    }
}

namespace {

// The failure that stopped the library, once its frames are gone: what the
// source threw, the work limits, memory, or the kind or damage it found.
[[noreturn]] void ThrowFailure(const ErrorShim& errors, const SourceShim& input)
{
    if (input.failure)
        std::rethrow_exception(input.failure);
    if (errors.tooManyScans)
        throw EDamaged("damaged JPEG file: more than " + std::to_string(kMostScans) + " scans");
    if (errors.tooMuchWork)
        throw EDamaged("damaged JPEG file: its scans go over the picture more than " +
                       std::to_string(kMostPassesOverTheBlocks) + " times");
    if (errors.manager.msg_code == JERR_OUT_OF_MEMORY)
        ThrowOutOfResources();
    // Needing more than max_memory_to_use, the library asks for a backing store it does not have.
    if (errors.manager.msg_code == JERR_NO_BACKING_STORE)
        throw EOverBudget("JPEG picture needs more working memory than its coefficients and " +
                          MemorySizeText(kMostOtherBytes), BudgetKind::Memory);
    RefuseKind(errors.manager);
    throw EDamaged(std::string("damaged JPEG file: ") + errors.message);
}

// Runs one step that calls into libjpeg, and throws what stopped the library
// if it failed. Only libjpeg's frames and the step's lambda (holding
// references only) lie between here and the longjmp, so no destructor is
// skipped; this frame is live again when the failure is thrown.
template <typename Step>
[[gnu::noinline]] void CallLibjpeg(ErrorShim& errors, const SourceShim& input, Step step)
{
    if (setjmp(errors.landing) != 0)
        ThrowFailure(errors, input);
    step();
}

}  // namespace

void ReadJpeg(ByteSource& source, const PixelBudget& budget, RowSink& sink)
{
    ErrorShim errors;
    SourceShim input;
    Decompressor d;
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ExitToLanding;
    errors.manager.output_message = KeepQuiet;

    CallLibjpeg(errors, input, [&] { jpeg_create_decompress(&cinfo); });
    d.created = true;
    TranslateBadAlloc([&] { input.buffer.resize(kInputChunk); });
    input.source = &source;
    input.manager.init_source = StartSource;
    input.manager.fill_input_buffer = FillInput;
    input.manager.skip_input_data = SkipInput;
    input.manager.resync_to_restart = jpeg_resync_to_restart;
    input.manager.term_source = EndSource;
    cinfo.src = &input.manager;

    // Exif segments are kept for their orientation, each at most 64 KiB.
    CallLibjpeg(errors, input, [&] {
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
    });

    PictureInfo info;
    info.format = PictureFormat::Jpeg;
    info.width = static_cast<int>(cinfo.image_width);  // libjpeg keeps both at most 65500
    info.height = static_cast<int>(cinfo.image_height);
    info.bitDepth = cinfo.data_precision;
    info.interlaced = jpeg_has_multiple_scans(&cinfo);
    const char* colour = ColourName(cinfo.jpeg_color_space);
    if (colour == nullptr)
        throw ENotSupported("JPEG with " + std::to_string(cinfo.num_components) +
                              " colour components of unknown meaning is not supported");
    info.colour = colour;
    CheckBudget(info, budget);
    const TReservation coefficients = ReserveCoefficients(cinfo, info, budget);
    cinfo.mem->max_memory_to_use = static_cast<long>(coefficients.Bytes() + kMostOtherBytes);

    // The library's defaults, stated so a build with other defaults reads the same.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    // libjpeg-turbo writes Blue, Green, Red itself, grey included; it turns
    // YCCK into CMYK, which is converted here.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;

    sink.Begin(info);
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
        const int orientation = ExifOrientation({marker->data, marker->data_length});
        if (orientation != 1) {
            sink.Oriented(orientation);
            break;
        }
    }

    jpeg_progress_mgr progress{};
    progress.progress_monitor = CountWork;
    errors.mostBlockVisits = std::max(kLeastBlockVisits, PictureBlocks(cinfo) * kMostPassesOverTheBlocks);
    cinfo.progress = &progress;
    // A multi-scan file's scans are all taken in here.
    errors.takingScans = true;
    CallLibjpeg(errors, input, [&] { jpeg_start_decompress(&cinfo); });
    errors.takingScans = false;
    // Bands of rows are decoded in place while the sink takes the band before.
    const std::size_t width = cinfo.output_width;
    const std::size_t rowBytes = 3 * width;
    BackgroundRowSink rows(sink, rowBytes, BandRows(rowBytes));
    const std::size_t decodedBytes = width * static_cast<std::size_t>(cinfo.output_components);
    std::vector<std::uint8_t> inks;  // a band of CMYK rows, before conversion
    std::vector<JSAMPROW> band;
    TranslateBadAlloc([&] {
        band.resize(static_cast<std::size_t>(rows.BandRows()));
        if (cmyk)
            inks.resize(decodedBytes * band.size());
    });
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = static_cast<int>(cinfo.output_scanline);
        std::uint8_t* const out = rows.Band();
        for (std::size_t i = 0; i < band.size(); ++i)
            band[i] = (cmyk ? inks.data() : out) + i * decodedBytes;
        JDIMENSION filled = 0;
        while (filled < band.size() && cinfo.output_scanline < cinfo.output_height) {
            JDIMENSION got = 0;
            CallLibjpeg(errors, input, [&] { got = jpeg_read_scanlines(&cinfo, band.data() + filled, band.size() - filled); });
            if (got == 0)
                throw EDamaged("damaged JPEG file: the decoder gave no row");  // cannot happen with a source that never suspends
            filled += got;
        }
        if (cmyk)
            CmykToBgr(inks.data(), out, width * filled);
        rows.Hand(first, static_cast<int>(filled));
    }
    rows.Finish();
    // Reads on to the end-of-image marker, so a file cut short there is refused too.
    CallLibjpeg(errors, input, [&] { jpeg_finish_decompress(&cinfo); });
    // What the last piece held past the marker belongs to whatever follows the picture.
    TranslateBadAlloc([&] { source.Unread({input.manager.next_input_byte, input.manager.bytes_in_buffer}); });
}
