// Opening the install's pages: which addresses go to a browser, and the programs tried in turn.

#include "agent/main/PageOpener.h"

#include "shared/settings/tests/LogCapture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using testing_root::LogCapture;

// The scheme matches in either case, and a space is accepted in the path ("/a b") but not where
// the host should begin. Control characters such as CR, LF and 0x7f rule an address out even
// behind a valid host.
TEST(PageOpener, OnlyAnHttpAddressWithAHostAndNoLineBreakIsOpened) {
    const struct {
        const wchar_t* address;
        bool page;
    } cases[] = {
        {L"http://shop.example/partners", true},
        {L"HTTPS://shop.example", true},
        {L"https://shop.example/a b", true},
        {L"http://", false},
        {L"http:///etc/passwd", false},
        {L"http:// shop.example", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"shop.example", false},
        {L"http://shop.example/\r\nHost: evil", false},
        {L"http://shop.example/\x7f", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageOpener::IsPageAddress(c.address), c.page) << std::wstring(c.address).size();
}

TEST(PageOpener, EachProgramIsTriedInTurnWithTheAddressAsItsOneArgument) {
    LogCapture log;
    std::vector<std::vector<std::string>> started;
    unsigned codeOfThird = 33;
    const PageOpener opener([&](const std::vector<std::string>& argv) {
        started.push_back(argv);
        return os::StartResult{started.size() < 3 ? 2u : codeOfThird, -1};
    });
    // The query and the semicolon must arrive unsplit inside the single argument after the program
    // name.
    const std::string page = "https://shop.example/remote?x=1;id";
    EXPECT_EQ(opener.Open(L"https://shop.example/remote?x=1;id"), PageOpener::Result::Opened);
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{
                           {"chrome.exe", page}, {"iexplore.exe", page}, {"xdg-open", page}}));
    EXPECT_EQ(log.NewMessages(), (std::vector<std::string>{"ShellExecute(chrome.exe, " + page + "): Ret: 2",
                                                           "ShellExecute(iexplore.exe, " + page + "): Ret: 2",
                                                           "ShellExecute(xdg-open, " + page + "): Ret: 33"}));

    // Emptying the list also restarts the starter's count, so the first two programs fail again.
    started.clear();
    // The starter holds this variable by reference, so the same opener now sees its last program
    // fail too.
    codeOfThird = 0;
    EXPECT_EQ(opener.Open(L"https://shop.example/remote"), PageOpener::Result::NoBrowser);
    EXPECT_EQ(started.size(), 3u);
    EXPECT_EQ(log.NewMessages().back(), "[Error] 브라우저를 실행할 수 없습니다");

    started.clear();
    EXPECT_EQ(opener.Open(L"file:///etc/passwd"), PageOpener::Result::BadAddress);
    // The address is refused before the starter is called even once.
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(log.NewMessages(), (std::vector<std::string>{"[Error] 열 수 없는 주소입니다: file:///etc/passwd"}));
}

}  // namespace
