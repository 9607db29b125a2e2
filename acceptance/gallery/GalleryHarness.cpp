#include "acceptance/gallery/GalleryHarness.h"

#include "agent/core/Messages.h"

#include "platform/ui/Input.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Probe.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace gallery {

namespace fs = std::filesystem;
namespace probe = ui::probe;

const std::string& Folder() {
    static const std::string folder = MERVANE_GALLERY_DIR;
    return folder;
}

namespace {

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes data to path through a temporary file in the same folder and a rename.
bool WriteAtomically(const std::string& path, const std::string& data) {
    const std::string temporary = path + ".tmp." + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

}  // namespace

bool WriteList(const std::string& list, const std::vector<Entry>& entries) {
    fs::create_directories(Folder());
    std::string data;
    for (const Entry& e : entries) data += e.file + "\t" + e.caption + "\n";
    return WriteAtomically(Folder() + "/" + list + ".gallery", data);
}

bool WriteIndex() {
    std::error_code error;
    fs::create_directories(Folder(), error);
    // Sections in the order of their list files' names; the pictures of no list come last.
    std::map<std::string, std::vector<Entry>> sections;
    std::set<std::string> listed;
    for (const auto& item : fs::directory_iterator(Folder(), error)) {
        if (item.path().extension() != ".gallery") continue;
        std::ifstream in(item.path());
        auto& entries = sections[item.path().stem().string()];
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            entries.push_back({line.substr(0, tab), line.substr(tab + 1)});
            listed.insert(line.substr(0, tab));
        }
    }
    std::vector<std::string> others;
    for (const auto& item : fs::directory_iterator(Folder(), error))
        if (item.path().extension() == ".png" && !listed.count(item.path().stem().string()))
            others.push_back(item.path().stem().string());
    std::sort(others.begin(), others.end());

    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>Mervane: the agent's dialogs</title>\n<style>\n"
            "body{font-family:sans-serif;background:#f2f2f2;margin:24px}\n"
            "section{margin-bottom:32px}\nfigure{display:inline-block;vertical-align:top;margin:8px;"
            "padding:8px;background:#fff;border:1px solid #ccc}\n"
            "figure img{display:block;background:repeating-conic-gradient(#ddd 0 25%,#fff 0 50%) 0 0/16px 16px}\n"
            "figcaption{margin-top:6px;font-size:13px;max-width:380px}\ncode{color:#666}\n"
            "</style>\n</head>\n<body>\n<h1>The agent's dialogs</h1>\n"
            "<p>Every dialog of the agent in its states, at its own size, as the agent draws it.</p>\n";
    auto figure = [&page](const Entry& e) {
        page << "<figure><img src=\"" << Escape(e.file) << ".png\" alt=\"" << Escape(e.caption) << "\"><figcaption>"
             << Escape(e.caption) << " <code>" << Escape(e.file) << ".png</code></figcaption></figure>\n";
    };
    for (const auto& [name, entries] : sections) {
        page << "<section>\n<h2>" << Escape(name) << "</h2>\n";
        for (const Entry& e : entries) figure(e);
        page << "</section>\n";
    }
    if (!others.empty()) {
        page << "<section>\n<h2>controls and panels</h2>\n";
        for (const std::string& file : others) figure({file, file});
        page << "</section>\n";
    }
    page << "</body>\n</html>\n";
    return WriteAtomically(Folder() + "/index.html", page.str());
}

void Pump() {
    for (int i = 0; i < 6; ++i) ui::DeliverWaitingMessages();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Camera::Camera(std::string prefix, std::function<void(HWND, const std::string&, const std::string&)> shoot)
    : m_prefix(std::move(prefix)), m_shoot(std::move(shoot)) {
    CreateEx(0, L"GalleryCamera", L"camera", ui::WS_POPUP, RECT{0, 0, 1, 1}, nullptr, 0);
    SetTimer(1, 20);
}

Camera::~Camera() { DestroyWindow(); }

void Camera::ExpectBox(std::string file, std::string caption, UINT answer, Shot shot) {
    m_boxNames.push_back({{std::move(file), std::move(caption)}, shot == Shot::Pressed ? kOk : answer, shot});
}

void Camera::ExpectModal(std::wstring title, std::string file, std::string caption, UINT closeId, Shot shot) {
    m_modals.push_back({std::move(title), std::move(file), std::move(caption), closeId, shot, std::nullopt});
}

void Camera::OnTimer(ui::UINT_PTR) {
    for (auto it = m_modals.begin(); it != m_modals.end(); ++it) {
        const auto window = probe::FindByTitle(it->title);
        if (!window || !window->visible) continue;
        if (it->shot == Shot::Pressed && !it->pressedAt) {
            // The press goes in now; the picture waits for a later tick, once the loop has
            // handled it and the control is drawn held down.
            const auto control = probe::FindControl(static_cast<int>(it->closeId));
            if (!control || !control->visible) continue;
            const RECT& r = control->rect;
            it->pressedAt = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ui::input::MouseDown(*it->pressedAt);
            return;
        }
        // A control takes the mouse when it handles the press.
        if (it->pressedAt && !ui::CWnd::GetCapture()) continue;
        const Modal modal = *it;
        m_modals.erase(it);
        m_shoot(window->hwnd, modal.file, modal.caption);
        modals.push_back(modal.file);
        if (modal.pressedAt)
            ui::input::MouseUp(*modal.pressedAt);
        else
            ui::PostMessage(window->hwnd, WM_BUTTONUP, modal.closeId, 0);
        return;
    }
    if (m_pressing) {
        // The OK button takes the mouse when it handles the press; its release answers the box.
        if (!ui::CWnd::GetCapture()) return;
        const Pressing pressed = *m_pressing;
        m_pressing.reset();
        boxes.push_back(probe::TextsOf(pressed.hwnd));
        m_shoot(pressed.hwnd, pressed.box.name.file, pressed.box.name.caption);
        ui::input::MouseUp(pressed.at);
        return;
    }
    // A box already answered may still be up for a tick or two while its loop ends (under
    // load above all): it is not a new box, and a second answer would go to the next one.
    const auto ok = probe::FindControl(8094);
    if (!ok || !ok->visible || !m_answered.insert(ok->parent).second) return;
    Box box{{m_prefix + "box_" + std::to_string(++m_nBoxes), "message box"}, kOk, Shot::Untouched};
    if (!m_boxNames.empty()) {
        box = m_boxNames.front();
        m_boxNames.erase(m_boxNames.begin());
    }
    if (box.shot == Shot::Pressed) {
        // The press goes in now; the picture waits for a later tick, once the box's loop has
        // handled it and the button is drawn held down.
        const POINT at{(ok->rect.left + ok->rect.right) / 2, (ok->rect.top + ok->rect.bottom) / 2};
        m_pressing = Pressing{box, ok->parent, at};
        ui::input::MouseDown(at);
        return;
    }
    boxes.push_back(probe::TextsOf(ok->parent));
    m_shoot(ok->parent, box.name.file, box.name.caption);
    ui::PostMessage(ok->parent, WM_BUTTONUP, box.answer, 0);
}

}  // namespace gallery
