/*
 * Turns an exception thrown while a file is read, written or copied into one line of text for the
 * user. Attempt runs a step, catches what it throws and hands it to FailureText together with the
 * step's TFailurePlace. The text depends on the exception's type and on which of the place's two
 * names is set; Reading and Writing leave the other one empty, and that emptiness is what is
 * tested.
 */
#include "MapToolError.h"

#include "OutputFile.h"

#include "bmp/WriteBmp.h"
#include "formats/OpenPicture.h"

#include <new>

TFailurePlace TFailurePlace::Reading(const std::string& input)
{
    return {ShownName(input, false), {}};
}

TFailurePlace TFailurePlace::Writing(const std::string& output)
{
    return {{}, ShownName(output, true)};
}

TFailurePlace TFailurePlace::Copying(const std::string& input, const std::string& output)
{
    return {ShownName(input, false), ShownName(output, true)};
}

std::string FailureText(std::exception_ptr failure, const TFailurePlace& place)
{
    // Only a copy reads and writes at once; a step that only writes owns every failure.
    const std::string& input = place.input.empty() ? place.output : place.input;
    const std::string& output = place.output.empty() ? place.input : place.output;
    // Any place with an output gets the layout wording, so a copy of a.bmp to b.bmp that runs out
    // of memory names b.bmp.
    const auto outOfMemory = [&] {
        return place.output.empty() ? input + ": out of memory"
                                    : output + ": cannot be laid out: too large for a BMP file, or out of memory";
    };
    try {
        // Throwing it again lets the handlers sort it by type. They are tried from top to bottom,
        // so EMapTool, itself an Exception, must stay above the general Exception handler, which
        // would put the file's name in front a second time.
        std::rethrow_exception(std::move(failure));
    } catch (const EMapTool& e) {
        return e.Message();
    } catch (const EMoreThanOnePicture& e) {
        return e.Message();
    } catch (const EBmpWriteError& e) {
        return EMapTool(output, "write error", e.SystemError()).Message();
    } catch (const EOutOfResources&) {
        return outOfMemory();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const EOverBudget& e) {
        if (place.input.empty())
            return output + ": " + e.Message();
        // Only lifting the pixel limit lifts the width limit: no other --max-pixels does.
        const char* remedy = e.Kind() == BudgetKind::Memory ? "; --max-memory changes it"
                             : e.Kind() == BudgetKind::Width ? "; only --max-pixels 0 lifts it"
                                                             : "; --max-pixels changes it";
        return input + ": " + e.Message() + remedy;
    } catch (const Exception& e) {
        return input + ": " + e.Message();
    } catch (const std::exception& e) {
        return input + ": " + e.what();
    }
}

bool Attempt(std::ostream& err, const TFailurePlace& place, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception&) {
        Say(err) << FailureText(std::current_exception(), place) << '\n';
    }
    return false;
}
