/*
 * Tests the message-box layer. With no hook set, each box is answered with its default button,
 * printed to stderr, counted, and kept as the last text and caption for later reading. A hook set
 * through platform_set_message_box_hook answers instead, and receives its user pointer, until it
 * is cleared with nullptr. stderr_of captures what a call prints. Script with scripted feeds the
 * hook its answers in order and logs each box it sees.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/scratch_dir.h"
#include "common/test_output.h"
#include "platform/message_box.h"

namespace {

// What the code run writes to stderr. GoogleTest keeps it in a file of the folder TEST_TMPDIR
// names, /tmp without it: here, the build folder.
std::string stderr_of(const std::function<void()>& run)
{
    Scoped_Env folder("TEST_TMPDIR", test_output_dir().c_str());
    testing::internal::CaptureStderr();
    run();
    return testing::internal::GetCapturedStderr();
}

// The default button comes from the MB_DEFBUTTON bits over the button set. For example, MB_YESNO |
// MB_DEFBUTTON2 picks the second button, No.
TEST(MessageBox, DefaultHookRecordsPrintsAndAnswersTheDefaultButton)
{
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first
    };
    for (const Case& c : cases) EXPECT_EQ(platform_message_box_default_button(c.type), c.answer) << c.type;

    const long before = platform_message_box_count();
    int answer = 0;
    // Texts arrive in the ANSI code page (GBK): "内存不足" (out of memory).
    const std::string err = stderr_of([&] {
        answer = MessageBoxA(nullptr, "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3", "Tavimor Error Message", MB_YESNO | MB_DEFBUTTON2);
    });
    EXPECT_EQ(answer, IDNO);
    // The count only grows for boxes the default hook handles. Each one adds one.
    EXPECT_EQ(platform_message_box_count(), before + 1);
    EXPECT_NE(err.find("Tavimor Error Message"), std::string::npos) << err;
    EXPECT_NE(err.find("内存不足"), std::string::npos) << err;

    char text[64], caption[64];
    ASSERT_TRUE(platform_last_message_box(text, sizeof text, caption, sizeof caption));
    EXPECT_STREQ(text, "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3");
    EXPECT_STREQ(caption, "Tavimor Error Message");
    char tiny[4];
    // A 4-byte buffer takes three bytes and the terminator. The call returns false because the
    // text was cut, yet it still fills what fits. A null caption with size 0 is accepted.
    EXPECT_FALSE(platform_last_message_box(tiny, sizeof tiny, nullptr, 0));
    EXPECT_STREQ(tiny, "\xC4\xDA\xB4");
}

struct Script {
    std::vector<int> answers;
    std::vector<std::string> seen;
};

// Pops answers from the front in call order, so each call must find an answer left. It records
// each box as "caption|text".
int scripted(void* user, HWND, LPCSTR text, LPCSTR caption, UINT)
{
    auto* s = static_cast<Script*>(user);
    s->seen.push_back(std::string(caption) + "|" + text);
    const int a = s->answers.front();
    s->answers.erase(s->answers.begin());
    return a;
}

TEST(MessageBox, TestsScriptAnswersThroughAHook)
{
    Script script{{IDNO, IDYES}, {}};
    const long before = platform_message_box_count();
    platform_set_message_box_hook(scripted, &script);
    EXPECT_EQ(MessageBoxA(nullptr, "first", "A", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "second", "B", MB_YESNO), IDYES);
    // Clearing the hook brings back the default hook, which the count after the third box shows.
    platform_set_message_box_hook(nullptr, nullptr);
    EXPECT_EQ(script.seen, (std::vector<std::string>{"A|first", "B|second"}));
    EXPECT_EQ(platform_message_box_count(), before);  // the default hook saw none of them
    (void)stderr_of([] { EXPECT_EQ(MessageBoxA(nullptr, "third", "C", MB_OK), IDOK); });
    EXPECT_EQ(platform_message_box_count(), before + 1);
}

}  // namespace
