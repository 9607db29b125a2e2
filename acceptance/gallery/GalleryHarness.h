#pragma once

// What the dialog gallery needs around the agent's main window made in process: a temporary
// install folder with its settings files, the membership peer and the tablet application on
// loopback, a camera that photographs and answers the boxes and modal dialogs that come up
// inside nested loops, and the gallery page that lists every picture with its name.
//
// UI thread only (the test's thread), except where a function says otherwise.

#include "agent/main/BrellixDlg.h"
#include "peers/membership/MembershipServer.h"
#include "peers/tablet/TabletApp.h"

#include "platform/system/Clock.h"
#include "platform/ui/Image.h"
#include "platform/ui/Wnd.h"
#include "shared/log/Log.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gallery {

// One picture of the gallery: its file name (without ".png") and the caption the page shows.
struct Entry {
    std::string file;
    std::string caption;
};

// The gallery folder (a compile definition of the test).
const std::string& Folder();

// Rewrites <folder>/index.html from every list file (<folder>/*.gallery, one "file<TAB>caption"
// a line, written by each test) and every other PNG of the folder (the control pictures). The
// page is written to a temporary file and renamed, so tests that run at the same time never
// leave half a page. False when the page cannot be written.
bool WriteIndex();

// Writes the entries of one test into <folder>/<list>.gallery (replaced as a whole).
bool WriteList(const std::string& list, const std::vector<Entry>& entries);

// Delivers waiting messages a few rounds.
void Pump();
// Pumps until done() or the limit; false at the limit.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Photographs what opens in nested loops: every agent box (its OK button 8094) is saved under
// the next name given to ExpectBox (or "box_<n>") and answered with that name's answer (OK
// unless told Cancel, 8093), or, with Shot::Pressed, its OK button is pressed with the mouse,
// the box saved once the press is drawn, and the button released, which answers it OK; a
// window registered with ExpectModal is saved once it is visible and then closed by posting
// WM_BUTTONUP closeId to it, or, with Shot::Pressed, its control closeId is pressed, saved and
// released in the same way. Runs on a 20 ms timer, so it acts inside any modal loop of the
// thread.
class Camera : public ui::CWnd {
public:
    // Boxes that nobody expected are named <prefix>box_<n>.
    Camera(std::string prefix, std::function<void(HWND, const std::string&, const std::string&)> shoot);
    ~Camera() override;
    static constexpr UINT kOk = 8094, kCancel = 8093;
    // When a box or modal window is saved: before its answering control is touched, or while
    // the mouse holds that control down (the picture shows the answer being given).
    enum class Shot { Untouched, Pressed };
    // Shot::Pressed answers OK (the box's Cancel shares its id with the close button).
    void ExpectBox(std::string file, std::string caption, UINT answer = kOk, Shot shot = Shot::Untouched);
    void ExpectModal(std::wstring title, std::string file, std::string caption, UINT closeId,
                     Shot shot = Shot::Untouched);
    // The boxes answered so far, each as its drawn texts joined with "\n".
    std::vector<std::wstring> boxes;
    // The modal windows photographed so far (file names).
    std::vector<std::string> modals;

protected:
    void OnTimer(ui::UINT_PTR) override;

private:
    struct Modal {
        std::wstring title;
        std::string file, caption;
        UINT closeId;
        Shot shot;
        std::optional<POINT> pressedAt;  // Shot::Pressed: where the mouse went down
    };
    std::string m_prefix;
    std::function<void(HWND, const std::string&, const std::string&)> m_shoot;
    struct Box {
        Entry name;
        UINT answer;
        Shot shot;
    };
    std::vector<Box> m_boxNames;
    // Shot::Pressed: the box whose OK the mouse went down on, waiting to be drawn held down.
    struct Pressing {
        Box box;
        HWND hwnd;
        POINT at;
    };
    std::optional<Pressing> m_pressing;
    std::set<HWND> m_answered;  // window handles are never reused
    std::vector<Modal> m_modals;
    int m_nBoxes = 0;
};

}  // namespace gallery
