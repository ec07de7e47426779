/*
 * Writes the exact counts behind the map in view to a file the user names. The whole content is
 * formed in memory before the target is opened, so a failure while forming it touches no file.
 */
#include "SaveCounts.h"

#include "ShowDistributionMap.h"

#include "analysis/CountsFile.h"
#include "bmp/FileDescriptor.h"
#include "bmp/WriteBmp.h"
#include "ui/TImage.h"
#include "ui/TSaveDialog.h"

#include <cstdint>
#include <span>
#include <sstream>

const char* const kCountsFilter = "CSV (*.csv)|*.csv|NumPy array (*.npy)|*.npy";

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string CountsFileName(const std::string& confirmed, int filterIndex)
{
    const std::size_t slash = confirmed.rfind('/');
    const std::string name = slash == std::string::npos ? confirmed : confirmed.substr(slash + 1);
    // Dots in directories do not count, but one anywhere in the name does: "maps.d/run" gets an
    // extension, "run.1" stays as it is.
    if (name.find('.') != std::string::npos)
        return confirmed;
    // Follows the order of kCountsFilter: "run" becomes "run.npy" with 2 and "run.csv" with any
    // other index.
    return confirmed + (filterIndex == 2 ? ".npy" : ".csv");
}

void SaveCounts(TSaveDialog& dialog, const TMapCounts& kept, const TImage& view)
{
    if (!MapInView(kept, view))
        return;
    // The counts of the map as it is now, whatever the dialog lets happen meanwhile.
    const std::shared_ptr<const TExactCounts> counts = kept.Counts;
    if (!dialog.Execute())
        return;
    const std::string path = CountsFileName(dialog.FileName(), dialog.FilterIndex());

    // The batch tool's rule, by the name alone.
    std::ostringstream bytes;
    if (EndsWith(path, ".npy"))
        WriteCountsNpy(*counts, bytes);
    else
        counts->WriteCsv(bytes);
    const std::string text = bytes.str();

    TFileDescriptor file(OpenBmpTarget(path));
    WriteAll(file.Get(), {std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
    // A write can fail as late as the close, so its error is thrown too.
    if (const int error = file.Close(); error != 0)
        throw EBmpWriteError(kWriteErrorMessage, error);
}
