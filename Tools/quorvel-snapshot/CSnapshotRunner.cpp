/*
 * Plays parsed steps into a new editor, one after the other, and gathers the images that the snap
 * steps capture. A step goes through three stages: its view path, if it has one, is turned into a
 * point, its input or ticks are sent, and the editor is settled before the next step. The first
 * failure ends the run with an error naming the line and step. A separate check compares two
 * finished runs pixel for pixel, without tolerance.
 */
#include "CSnapshotRunner.h"

#include "CPngFile.h"

#include "Platform/CHeadless.h"

namespace zun::snapshot
{

namespace
{

std::string stepError(const CStep& step, const char* name, const std::string& what)
{
    return "line " + std::to_string(step.line) + ": " + name + ": " + what;
}

// These words have to stay the same as the parser's step table, so that errors name a step as the
// script writes it.
const char* stepName(CStepKind kind)
{
    switch (kind)
    {
    case CStepKind::kMove: return "move";
    case CStepKind::kPress: return "press";
    case CStepKind::kRelease: return "release";
    case CStepKind::kDrag: return "drag";
    case CStepKind::kWheel: return "wheel";
    case CStepKind::kKey: return "key";
    case CStepKind::kType: return "type";
    case CStepKind::kOpen: return "open";
    case CStepKind::kTicks: return "ticks";
    case CStepKind::kBlocks: return "blocks";
    case CStepKind::kSnap: return "snap";
    }
    return "?";
}

} // namespace

CRunResult runSnapshotScript(const std::vector<CStep>& steps, const CEditorOptions& options,
                             const std::string& outDir)
{
    CRunResult result;
    CEditorHarness editor;
    if (std::string e = editor.open(options); !e.empty())
    {
        result.error = "the editor did not open: " + e;
        return result;
    }
    platform::CInputInjector& input = editor.injector();
    // Bit n stands for button n: with 0 and 2 pressed it is 5. The parser limits buttons to 0-4,
    // which keeps the shifts in range.
    uint32_t held = 0; // buttons pressed by the script
    for (const CStep& step : steps)
    {
        const char* name = stepName(step.kind);
        double x = step.x, y = step.y;
        // Paths are looked up when their step runs, not beforehand, so an earlier step can bring
        // the view on screen. The open step is named here because the parser leaves atPath false
        // for it.
        if (step.atPath || step.kind == CStepKind::kOpen)
            if (!editor.viewCentre(step.text, x, y))
            {
                result.error = stepError(step, name, "no view on screen at '" + step.text + "'");
                return result;
            }
        switch (step.kind)
        {
        case CStepKind::kMove: input.move(x, y); break;
        case CStepKind::kDrag:
            // One held button is enough, whichever it is.
            if (!held)
            {
                result.error = stepError(step, name, "no button is held (press first)");
                return result;
            }
            input.drag(x, y);
            break;
        case CStepKind::kPress:
            // Pressing a held button again sends another press but leaves the bit as it is, so a
            // single release clears it.
            held |= 1u << step.number;
            input.press(step.number);
            break;
        case CStepKind::kRelease:
            if (!(held & (1u << step.number)))
            {
                result.error =
                    stepError(step, name, "button " + std::to_string(step.number) + " is not held");
                return result;
            }
            held &= ~(1u << step.number);
            input.release(step.number);
            break;
        case CStepKind::kWheel: input.wheel(step.y); break;
        case CStepKind::kKey:
            // Direction 0 passes both tests and sends down, then up; 1 passes only this one and -1
            // only the next.
            if (step.keyDirection >= 0)
                input.key(uint16_t(step.number), "", true);
            if (step.keyDirection <= 0)
                input.key(uint16_t(step.number), "", false);
            break;
        case CStepKind::kType: input.type(step.text); break;
        case CStepKind::kOpen:
            // The pointer goes to the view's centre first, since the click itself carries no
            // position. This click does not touch the held mask.
            input.move(x, y);
            input.click(0);
            break;
        case CStepKind::kTicks: editor.tick(step.number); break;
        case CStepKind::kBlocks: editor.processBlocks(step.number); break;
        case CStepKind::kSnap:
        {
            // What a worker still reads lands first, and what the input changed is
            // drawn before the pixels are read.
            if (std::string e = editor.settleWorkers(); !e.empty())
            {
                result.error = stepError(step, name, e);
                return result;
            }
            editor.tick(1);
            // The parser accepts only names longer than ".png", so the subtraction cannot wrap.
            // For "main.png" the captured images become main.png, main-popup1.png,
            // main-popup2.png, in the order capture gives them.
            const std::string stem = step.text.substr(0, step.text.size() - 4);
            int popup = 0;
            for (CImage& image : editor.capture())
            {
                CSnap snap;
                snap.file = popup == 0 ? step.text : stem + "-popup" + std::to_string(popup) + ".png";
                ++popup;
                snap.image = std::move(image);
                if (!outDir.empty())
                    if (std::string e = writePng(outDir + "/" + snap.file, snap.image); !e.empty())
                    {
                        // Snaps made before the failure stay in the result beside the error, so a
                        // caller has to check ok() before using them.
                        result.error = stepError(step, name, e);
                        return result;
                    }
                // Last, because the move empties the snap that the write above still needs.
                result.snaps.push_back(std::move(snap));
            }
            break;
        }
        }
        editor.settle();
    }
    return result;
}

std::string compareRuns(const CRunResult& first, const CRunResult& second)
{
    // Equal counts are settled first, which lets the loop index both lists with one i.
    if (first.snaps.size() != second.snaps.size())
        return "the runs made " + std::to_string(first.snaps.size()) + " and " +
               std::to_string(second.snaps.size()) + " images";
    for (size_t i = 0; i < first.snaps.size(); ++i)
    {
        const CSnap& a = first.snaps[i];
        const CSnap& b = second.snaps[i];
        // The capture's own name is compared too, so a popup that takes another's place is noticed
        // even under the same file name.
        if (a.file != b.file || a.image.name != b.image.name)
            return "image " + std::to_string(i + 1) + " is '" + a.file + "' (" + a.image.name +
                   ") in one run and '" + b.file + "' (" + b.image.name + ") in the other";
        // Has to come before the pixel loop, which reads both images up to the first one's pixel
        // count.
        if (a.image.width != b.image.width || a.image.height != b.image.height)
            return "'" + a.file + "' is " + std::to_string(a.image.width) + " x " +
                   std::to_string(a.image.height) + " in one run and " + std::to_string(b.image.width) +
                   " x " + std::to_string(b.image.height) + " in the other";
        size_t differ = 0;
        // Each unequal pixel adds 1. Whole words are compared, so a difference in alpha counts
        // here, unlike in the golden check.
        for (size_t p = 0; p < a.image.pixels.size(); ++p)
            differ += a.image.pixels[p] != b.image.pixels[p];
        if (differ)
            return "'" + a.file + "' differs between the runs in " + std::to_string(differ) + " pixels";
    }
    return "";
}

} // namespace zun::snapshot
