// Allocations that fail one at a time, or all from one on: wherever the memory runs out, a
// job ends with what it makes without the failure or with its failure result, and never with
// an exception, an abort, a leak, a changed drawing after a refusal or a file left behind.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "converter/converter_dialog.h"
#include "converter/road.h"
#include "converter_fixture.h"
#include "kernel/stream/allocation_watch.h"

using namespace converter_test;

namespace {

// A dialog host that keeps its texts in a map, as the program's own does: the first text of
// a control allocates a node.
class Map_Host : public Converter_Host {
public:
    void set_text(int control, const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_texts[control] = text;
    }
    std::string get_text(int control) override
    {
        std::lock_guard lock(m_mutex);
        return m_texts[control];
    }
    bool has_text(int control)
    {
        std::lock_guard lock(m_mutex);
        return m_texts.count(control) != 0;
    }
    void enable(int, bool) override {}
    int message_box(const char*, const char*, unsigned type) override
    {
        ++boxes;
        return platform_message_box_default_button(type);
    }
    bool choose_open_file(const char*, const char*, const char*, std::string&) override { return false; }
    bool run_setting_dialog(bool&) override { return false; }
    void set_timer(int, unsigned) override {}
    long long now_seconds() override { return 0; }
    void conversion_finished() override {}
    void end_process(int) override {}

    int boxes = 0;

private:
    std::mutex m_mutex;
    std::map<int, std::string> m_texts;
};

}  // namespace

// The progress is shown from a thread of its own (the program's) or a timer: a tick whose
// texts cannot get memory shows nothing new and throws nothing, where an exception would end
// the whole program while the conversion goes on; the next tick with memory shows it.
TEST(Failing_Allocations, AProgressTickWithoutMemoryThrowsNothing)
{
    Map_Host host;
    ConverterDialog dialog(host);
    host.set_text(IDC_SOURCE_PATH, "in.vkt");
    host.set_text(IDC_TARGET_PATH, "out.dxf");
    bool shown = false;
    const bool ok = dialog.convert_here([&] {
        for (const bool from_then_on : {false, true}) {
            for (std::size_t n = 1; n <= 4; ++n) {
                SCOPED_TRACE(n);
                Allocation_Failure failure(n, from_then_on);
                EXPECT_NO_THROW(dialog.OnTimer());
            }
        }
        dialog.OnTimer();
        shown = host.has_text(IDC_STATUS) && host.has_text(IDC_TIMES);
        // Not started: the conversion fails with its one message.
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(shown);
    EXPECT_EQ(host.boxes, 1);
}
