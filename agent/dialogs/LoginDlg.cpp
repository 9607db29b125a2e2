/*
 * Collects an id and a password and takes them down one of two paths, a local comparison or a
 * server request. A button, or Enter through a posted button message, leads to Login, which copies
 * the entries, refuses empty or overlong ones and picks the path by the administrator check box.
 * Both paths wipe the password copies early, and post a result to the main window on success or
 * show a box on failure. Boxes and requests can run nested message handling, so the code checks
 * that the window still exists before it touches the dialog again.
 */
#include "agent/dialogs/LoginDlg.h"

#include "agent/api/HTTPClient.h"
#include "agent/api/ValidityCheck.h"
#include "agent/core/Messages.h"
#include "agent/dialogs/AdminCredential.h"
#include "agent/dialogs/DialogSupport.h"
#include "agent/dialogs/OnScreenKeyboard.h"
#include "agent/ui/MessageBoxDlg.h"

#include "platform/text/Text.h"
#include "platform/ui/MessageQueue.h"
#include "shared/log/Log.h"
#include "shared/settings/RegValues.h"

#include <string>

namespace {

// COLORREF holds blue, green and red from the high byte down, so 0x11B6FF below is red FF, green
// B6, blue 11, an orange.
constexpr COLORREF kLabelColour = 0x9C9B9A;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kCallCentreColour = 0x11B6FF;
// The test is "size >= 12", so 11 characters are the longest entry that is tried.
constexpr std::size_t kTooLong = 12;  // characters; such an entry only moves the focus

// These cover the whole painted field, label included, and are larger than the edit inside it.
// OnLButtonUp uses them to take clicks beside the edit.
constexpr RECT kIdRow{10, 166, 350, 226};
constexpr RECT kPasswordRow{10, 236, 350, 296};

// What the cashier is told when a login fails without a code of its own (no answer that
// names one, or a login refused before it was sent).
constexpr const wchar_t* kLoginFailed = L"로그인에 실패하였습니다.\n잠시 후 다시 시도해주세요.";

// Marks a login as running for the life of the scope.
class RunningScope {
public:
    // The flag is held by reference and cleared by the destructor, so each early return in Login
    // releases it too.
    explicit RunningScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~RunningScope() { m_flag = false; }
    // A copy would clear the flag when it ended, while the first scope was still running.
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    bool& m_flag;
};

}  // namespace

CLoginDlg::CLoginDlg() : CSkinDialog(kModelessFrame) {}

CLoginDlg::~CLoginDlg() {
    // The password text is overwritten first, in case the dialog goes while an attempt still holds
    // it.
    admin::Wipe(m_strPassword);
    m_pEdit.reset();
    m_pPartBmp.reset();
}

BOOL CLoginDlg::Create(UINT nIDTemplate, ui::CString strCallCenter, ui::CWnd* pMainWnd, ui::CWnd* pParent) {
    m_pMainWnd = pMainWnd;
    const SkinButton buttons[] = {
        {kSaveIdButton, {133, 135, 135, 133}, POINT{30, 306}, 1},
        {kAdminButton, {133, 135, 135, 133}, POINT{141, 306}, 1},
        {kLoginButton, {148, 149, 149, 148}, POINT{10, 352}, 0, L"로그인 하기", 23},
        kCloseButton,
    };
    // The window has to exist before the edits below, which are created as its children.
    if (!CreateSkin(nIDTemplate, pParent, 131, buttons, static_cast<int>(std::size(buttons)), L"로그인")) return 0;

    m_pPartBmp = std::make_unique<CBmp[]>(3);
    const UINT parts[3] = {136, 180, 265};
    for (int i = 0; i < 3; ++i)
        if (m_pPartBmp[i].Load(parts[i]) != 1) return 0;

    // Index 0 is the id and index 1 the password, as IdEdit and PasswordEdit assume; neither may
    // be called before this line.
    m_pEdit = std::make_unique<CEditEx[]>(2);
    if (!IdEdit().Create(ui::WS_CHILD | ui::WS_VISIBLE, RECT{125, 185, 315, 208}, this, kIdEdit)) return 0;
    if (!PasswordEdit().Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::ES_PASSWORD, RECT{125, 253, 315, 276}, this,
                               kPasswordEdit))
        return 0;
    IdEdit().SetDarkStyle();
    PasswordEdit().SetDarkStyle();

    const DWORD idSave = ReadRegDword(L"IDSave");
    LogWrite("Reg[IDSave]: %d", static_cast<int>(idSave));
    // Shows the stored choice. A value of 0 leaves the box clear and the id field empty, and any
    // other value counts as set.
    Button(kSaveIdButton)->SetCheck(idSave != 0 ? 1 : 0);
    if (idSave != 0) {
        const std::wstring id = ReadRegString();
        LogWrite("Reg[ID]: %s", text::WideToCp949(id).c_str());
        if (!id.empty()) IdEdit().SetWindowText(id);
    }
    m_strCallCenter = std::move(strCallCenter);
    IdEdit().SetFocus();
    return 1;
}

void CLoginDlg::SetFontA(ui::CFont* pLabelFont22, ui::CFont* pSmallFont14, ui::CFont* pSpareFont12) {
    m_pLabelFont = pLabelFont22;
    m_pSmallFont = pSmallFont14;
    m_pSpareFont = pSpareFont12;
    // The edits exist only after Create; before that the fonts are just remembered for painting.
    if (m_pEdit) {
        IdEdit().SetFont(pLabelFont22, 1);
        PasswordEdit().SetFont(pLabelFont22, 1);
    }
    SetCaptionColours(Button(kLoginButton), kWhite, 0x2220FF, kWhite, 0x2220FF, pLabelFont22);
    if (m_hWnd) Invalidate();
}

void CLoginDlg::SetBoxFont(ui::CFont* pBoxFont18) { m_pBoxFont = pBoxFont18; }

LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The edits report clicks and keys with these two messages, so they are picked out here before
    // the base class sees the rest.
    if (message == WM_EDITCLICK) return OnEditClick(wParam, lParam);
    if (message == WM_EDITKEY) return OnEditKey(wParam, lParam);
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

void CLoginDlg::PaintContent(ui::CDC* pMem, ui::CDC* pSource) {
    // The bitmaps are loaded after the window is made, so a paint that comes before then has
    // nothing to draw.
    if (!m_pPartBmp) return;
    constexpr UINT kLabel = ui::DT_SINGLELINE | ui::DT_VCENTER;
    DrawBitmap(pSource, &m_pPartBmp[0], pMem, 10, 166);
    DrawBitmap(pSource, &m_pPartBmp[2], pMem, 106, 36);
    if (m_pLabelFont) {
        pMem->SetTextColor(kLabelColour);
        DrawString(m_pLabelFont, pMem, RECT{30, 166, 110, 226}, L"아이디", kLabel);
    }
    DrawBitmap(pSource, &m_pPartBmp[0], pMem, 10, 236);
    if (m_pLabelFont) {
        pMem->SetTextColor(kLabelColour);
        DrawString(m_pLabelFont, pMem, RECT{30, 236, 110, 296}, L"비밀번호", kLabel);
    }
    DrawBitmap(pSource, &m_pPartBmp[1], pMem, 30, 482);
    if (!m_pSmallFont) return;
    pMem->SetTextColor(kWhite);
    DrawString(m_pSmallFont, pMem, RECT{64, 312, 130, 324}, L"아이디 저장", kLabel);
    DrawString(m_pSmallFont, pMem, RECT{175, 312, 240, 324}, L"관리자 모드", kLabel);
    pMem->SetTextColor(kLabelColour);
    // The hint is one sentence drawn in three pieces, since the phone text in the middle has its
    // own colour. The pieces have fixed left edges, so a change of wording or font means moving
    // them.
    DrawString(m_pSmallFont, pMem, RECT{40, 478, 220, 490}, L"비밀번호 분실시 고객센터(", ui::DT_SINGLELINE);
    pMem->SetTextColor(kCallCentreColour);
    DrawString(m_pSmallFont, pMem, RECT{175, 478, 251, 490}, m_strCallCenter, ui::DT_SINGLELINE);
    pMem->SetTextColor(kLabelColour);
    DrawString(m_pSmallFont, pMem, RECT{241, 478, 340, 490}, L")로 연락주세요.", ui::DT_SINGLELINE);
}

LRESULT CLoginDlg::OnButtonUp(WPARAM nID, LPARAM) {
    LogWrite("CLoginDlg::OnButtonUp(WPARAM, LPARAM)");
    // Any button press puts the on-screen keyboard away first, so it does not stay over a box that
    // the press may open.
    osk::Close();
    switch (nID) {
    case kCloseButtonId:
    case kLoginButton:
        // Login and close share one flag. While either runs, both are ignored, but the two check
        // boxes still work.
        if (m_bLoginRunning) {
            // A double click, a repeated Enter or a click delivered while the server is asked.
            LogWriteUtf8("[Warning] 로그인을 처리하는 중이므로 무시합니다");
            break;
        }
        if (nID == kLoginButton)
            Login();
        else
            ConfirmExit();
        break;
    // Written at the moment of the click, so the choice is kept even if no login follows.
    case kSaveIdButton: WriteRegDword(L"IDSave", Button(kSaveIdButton)->m_bCheck ? 1 : 0); break;
    case kAdminButton: m_bAdminMode = Button(kAdminButton)->m_bCheck; break;
    default: break;
    }
    return 0;
}

void CLoginDlg::ConfirmExit() {
    // Holds the same flag as a login, so a login message that arrives while the question is open
    // is dropped.
    RunningScope running(m_bLoginRunning);
    CMessageBoxDlg box(
        L"확인",
        L"확인 버튼을 누르면,\n프로그램이 종료됩니다.\n정말 종료하시겠습니까?\n취소 버튼을 누르면\n이전 화면으로 "
        L"돌아갑니다.",
        1, m_pBoxFont, ui::DT_CENTER, this);
    // The order matters: Alive is asked after the box has closed, since the window may have gone
    // meanwhile.
    if (box.DoModal() == ui::IDOK && Alive()) PostResult(IDD_LOGIN_DIALOG, RV_EXIT);
}

void CLoginDlg::Login() {
    RunningScope running(m_bLoginRunning);
    m_strID = IdEdit().GetWindowText();
    m_strPassword = PasswordEdit().GetWindowText();
    // Read again from the button, so the path follows the check box as it stands at this press.
    m_bAdminMode = Button(kAdminButton)->m_bCheck;
    if (m_strID.empty()) {
        // The password was already copied above, so this early exit must wipe it; the field on
        // screen keeps its text.
        WipePassword();
        if (ShowBox(L"오류", L"아이디를 입력하여주세요.")) IdEdit().SetFocus();
        return;
    }
    // Nothing to wipe here, since the copy is empty.
    if (m_strPassword.empty()) {
        if (ShowBox(L"오류", L"비밀번호를 입력하여주세요.")) PasswordEdit().SetFocus();
        return;
    }
    // Tested after the empty cases and without a box: an id of 12 characters only gets the focus
    // back.
    if (m_strID.size() >= kTooLong) {
        WipePassword();
        IdEdit().SetFocus();
        return;
    }
    if (m_strPassword.size() >= kTooLong) {
        WipePassword();
        PasswordEdit().SetFocus();
        return;
    }
    if (m_bAdminMode)
        AdminLogin();
    else
        ServerLogin();
}

void CLoginDlg::AdminLogin() {
    // The entries are compared in lower case (ASCII letters), as the credential is stored.
    std::wstring password = admin::LowerAscii(m_strPassword);
    // From here only the lowered copy holds the password, and it is wiped right after the
    // comparison, before the result is looked at.
    WipePassword();
    const admin::Check check = admin::Verify(admin::LowerAscii(m_strID), password);
    admin::Wipe(password);
    if (check == admin::Check::Match) {
        PostResult(IDD_LOGIN_DIALOG, RV_ADMINMODE);
        return;
    }
    // A false return means the window went while the box was open, so the edits must not be
    // touched.
    if (!ShowBox(L"알림", L"아이디 또는 비밀번호가\n일치하지 않습니다")) return;
    ClearEntries();
    IdEdit().SetFocus();
}

void CLoginDlg::ServerLogin() {
    // Without a client there is no request and no box; the entries stay in the fields.
    if (g_pHTTPClient == nullptr) {
        LogWriteUtf8("[Error] 서버 객체가 비었습니다");
        WipePassword();
        return;
    }
    // The request takes narrow strings, so both entries are converted from wide text to code page
    // 949.
    const std::string id = text::WideToCp949(m_strID);
    std::string password = text::WideToCp949(m_strPassword);
    // The wide copy goes before the request starts, so it is not held during the wait. The narrow
    // copy has to last until CmdLogin returns.
    WipePassword();
    const int nRet = g_pHTTPClient->CmdLogin(id.c_str(), password.c_str());
    admin::Wipe(password);
    // The request delivered waiting messages: the main window may have destroyed the dialog.
    if (!Alive()) return;
    // The field is emptied whatever the answer was, so a password does not stay on screen after
    // success either.
    PasswordEdit().SetWindowText(L"");

    // Both texts are filled in before the check, so the box below has something to show even if
    // the check leaves them as they are.
    std::wstring message = kLoginFailed, title = L"알림";
    if (ValidityCheck(message, nRet, title)) {
        // The id is stored only after an accepted login, so a mistyped one does not replace the
        // saved id.
        WriteRegString(m_strID.c_str());
        PostResult(IDD_LOGIN_DIALOG, RV_SUCCESS);
        return;
    }
    if (!ShowBox(title, message)) return;
    ClearEntries();
    IdEdit().SetFocus();
}

bool CLoginDlg::ShowBox(const ui::CString& title, const ui::CString& text) {
    // The handle is copied to a local, so the test after the box does not have to read a member of
    // the dialog.
    const HWND self = m_hWnd;
    CMessageBoxDlg box(title, text, 0, m_pBoxFont, ui::DT_CENTER, this);
    box.DoModal();
    return ui::IsWindow(self);
}

bool CLoginDlg::Alive() const { return m_hWnd != nullptr && ui::IsWindow(m_hWnd); }

void CLoginDlg::ClearEntries() {
    IdEdit().SetWindowText(L"");
    PasswordEdit().SetWindowText(L"");
}

void CLoginDlg::WipePassword() { admin::Wipe(m_strPassword); }

LRESULT CLoginDlg::OnEditKey(WPARAM nID, LPARAM lParam) {
    // 9 is Tab and 13 is Enter. With two fields, Tab simply switches to the other one. Enter is
    // posted, so the edit's key handling ends before the login begins and the press passes the
    // same running check as a click.
    if (lParam == 9) {
        if (nID == kIdEdit)
            PasswordEdit().SetFocus();
        else
            IdEdit().SetFocus();
    } else if (lParam == 13) {
        // Enter in either field acts as the login button.
        PostMessage(WM_BUTTONUP, kLoginButton, 0);
    }
    return 0;
}

LRESULT CLoginDlg::OnEditClick(WPARAM nID, LPARAM) {
    // Handles clicks inside an edit; those on the field around it arrive in OnLButtonUp.
    if (nID == kIdEdit || nID == kPasswordEdit) RunOsk();
    return 0;
}

void CLoginDlg::OnLButtonUp(UINT flags, POINT point) {
    // A click on the label at (50, 190) is outside the id edit, which starts at x 125, but inside
    // the row, so it still focuses the id and opens the keyboard. PtInRect leaves out the right
    // and bottom edges, so y 226 no longer counts.
    if (m_pEdit && ui::PtInRect(kIdRow, point)) {
        IdEdit().SetFocus();
        RunOsk();
    } else if (m_pEdit && ui::PtInRect(kPasswordRow, point)) {
        PasswordEdit().SetFocus();
        RunOsk();
    } else {
        osk::Close();
    }
    // The base class gets the click in every case, after the focus and keyboard are settled.
    CSkinDialog::OnLButtonUp(flags, point);
}
