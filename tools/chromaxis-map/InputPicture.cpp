#include "InputPicture.h"

#include "MapToolError.h"
#include "MapToolOptions.h"
#include "OutputFile.h"

#include "bmp/ReadBmpFileAs24Bit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <ostream>
#include <vector>

namespace {

std::vector<std::uint8_t> ReadStandardInput()
{
    std::vector<std::uint8_t> bytes;
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 1 << 16));
        const ssize_t n = read(STDIN_FILENO, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EMapTool(ShownName(kStandardStream, false), "cannot be read", errno);
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

// Why a picture that was read is not the whole picture, or "" when it is.
std::string Damage(const TBitmap& picture, const TPixelDataExtent& extent)
{
    if (picture.Empty())
        return "empty file, no picture";
    if (!extent.cutShort)
        return "";
    if (extent.needed == 0)
        return "pixel data cut short (the RLE data end after " + std::to_string(extent.held)
               + " bytes, before the end-of-picture marker)";
    return "pixel data cut short (" + std::to_string(extent.held) + " of " + std::to_string(extent.needed) + " bytes)";
}

}  // namespace

TBitmap ReadInputPicture(const std::string& input, bool lenient, std::ostream& warnings)
{
    const std::string shown = ShownName(input, false);
    TBitmap picture;
    TPixelDataExtent extent;
    try {
        if (input == kStandardStream)
            ReadBmpAs24Bit(ReadStandardInput(), picture, &extent);
        else
            ReadBmpFileAs24BitWithExtent(input, picture, extent);
    } catch (const EOutOfResources&) {
        throw EMapTool(shown, "out of memory");
    } catch (const std::bad_alloc&) {
        throw EMapTool(shown, "out of memory");
    } catch (const EMapTool&) {
        throw;
    } catch (const Exception& e) {
        // The reader's reasons are English already: "cannot be opened: why".
        throw EMapTool(shown, e.Message());
    }
    if (const std::string damage = Damage(picture, extent); !damage.empty()) {
        if (!lenient)
            throw EMapTool(shown, damage);
        warnings << "chromaxis-map: " << shown << ": warning: " << damage << "; taken as it is (--lenient)\n";
    }
    return picture;
}
