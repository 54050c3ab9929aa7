// The real editor without a screen: a product instance, the UI root loaded from
// the compiled "UserInterface.xml" as the VST3 editor loads it, reached through
// the in-process connector pair, on a headless platform context whose clock and
// loop only move when the caller says. Settings live in a temporary config
// folder made for the harness, so nothing of the user's app data is read or
// written. Shared by quorvel-snapshot and the UI tests. Main thread only; one
// harness at a time per process (the config folder is the process's environment).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zun
{
class CAudioWrapper;
class CObject;
class CWindowRenderer;
} // namespace zun

namespace zun::platform
{
class CHeadlessPlatformContext;
class CInputInjector;
} // namespace zun::platform

namespace zun::snapshot
{

// A window's pixels: 0xAARRGGBB, top row first.
struct CImage
{
    std::string name; // "window", or the popup renderer's path
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

struct CEditorOptions
{
    int width = 0; // 0: the document's default size
    int height = 0;
    double scale = 1.0;   // the stored "ui-scale"
    double backing = 1.0; // device pixels per point
    std::string preset;   // a factory preset's name to load first ("" none)
    // Host parameters by their host-visible titles, normalised, set after the
    // preset and before the editor opens, as a host restoring a session does.
    std::vector<std::pair<std::string, double>> hostParameters;
    double sampleRate = 48000.0;
    int blockSize = 256;
    uint32_t seed = 0x1234u;  // the noise input's
    double inputLevel = 0.25; // peak of the noise; 0 is silence
    // Render ticks open runs after the attach. A host paints in later turns of
    // its loop; 0 leaves those turns to the caller (tick), as a timing does.
    int firstTicks = 4;
    // False: open makes the instance and its settings only; attach adds the editor.
    bool attachEditor = true;
};

class CEditorHarness
{
public:
    CEditorHarness();
    ~CEditorHarness();
    CEditorHarness(const CEditorHarness&) = delete;
    CEditorHarness& operator=(const CEditorHarness&) = delete;

    // Makes the config folder, the instance and the editor, and lets the first
    // paint settle. "" or the error chain's text.
    [[nodiscard]] std::string open(const CEditorOptions& options);
    // As a host's removed(): the editor's tree and platform pieces go; the
    // instance and the settings stores stay until close.
    void closeEditor();
    // As a host's attached() after closeEditor: the editor on the same instance
    // and settings, with the options open was given. "" or the error's text.
    [[nodiscard]] std::string attach();
    void close();

    // \name Time
    // n render ticks: the clock moves one frame (1/60 s), the loop runs what is due.
    // Each first waits for the workers (settleWorkers) unless told not to.
    void tick(int n = 1);
    // Off for a caller that holds a worker to draw what the editor shows meanwhile.
    void setTicksWaitForWorkers(bool wait) noexcept { m_ticksWait = wait; }
    // n blocks of seeded noise through the processor (the audio side of the
    // exchange), then the messages they caused are delivered.
    void processBlocks(int n);
    // Runs the loop until nothing is pending (bounded).
    void settle();
    // Waits (in real time, the clock standing) until no preset manager has a read
    // or write of its worker in flight and the loop has delivered its results, so
    // that a picture never depends on how fast a loaded machine ran the worker.
    // "" or why it gave up.
    [[nodiscard]] std::string settleWorkers();
    // As a host's onSize: the instance takes the size in pixels and the window
    // follows as the document says, drawn by the next ticks.
    void setHostSize(int width, int height);

    // \name Host
    // As a host's automation or generic editor sets a host parameter (by its
    // host-visible title, normalised) while the editor is open; the editor shows
    // it after the next ticks. False when no parameter has that title.
    [[nodiscard]] bool setHostParameter(const std::string& name, double normalized);

    // \name Input and windows
    zun::platform::CInputInjector& injector();
    zun::platform::CHeadlessPlatformContext& context();
    zun::CObject* uiRoot() const noexcept;
    // The product instance the editor talks to (its registries, parameters and
    // state); null before open.
    zun::CAudioWrapper* instance() const noexcept;
    zun::CWindowRenderer* mainRenderer() const noexcept;
    // The view at a path below the UI root ("ui.main-window.x"); its centre in
    // global points, top-left origin. False when there is no such view.
    [[nodiscard]] bool viewCentre(const std::string& path, double& x, double& y) const;
    // Where the first shown curve editor draws the band (0-based, first layer),
    // in points from the main window's top-left corner. False when no curve
    // editor shows that band.
    [[nodiscard]] bool bandPoint(int band, double& x, double& y) const;

    // The main window first, then every open popup in tree order.
    std::vector<CImage> capture();

private:
    struct CState;
    std::unique_ptr<CState> m_state;
    bool m_ticksWait = true;
};

} // namespace zun::snapshot
