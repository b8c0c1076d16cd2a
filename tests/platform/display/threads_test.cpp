// A display backend reports input from a thread of its own (an X connection is read
// there); the main task must be woken by the input signal and see every event once,
// in order, while it is busy with its windows.
#include "displayfixture.h"

#include "display/backend.h"

#include <thread>

using namespace displaytest;

TEST_F(Headless, EventsPostedByAnotherThreadWakeTheMainTaskInOrder)
{
    struct Window *w = openPlain(0, 0, 200, 200, IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE);
    ASSERT_NE(w, nullptr);
    constexpr int CLICKS = 200;
    std::thread reader([] {
        auto &hub = marsh::display::Hub::get();
        for (int i = 0; i < CLICKS; i++) {
            marsh::display::InputEvent e;
            e.x = i % 200;
            e.y = i / 200 + 1;
            e.type = marsh::display::InputEvent::Type::Motion;
            hub.postEvent(e);
            e.button = MARSH_BUTTON_LEFT;
            e.type = marsh::display::InputEvent::Type::ButtonDown;
            hub.postEvent(e);
            e.type = marsh::display::InputEvent::Type::ButtonUp;
            hub.postEvent(e);
        }
    });
    std::vector<Message> got;
    runUntil(
        [&] {
            auto more = drain(w->UserPort);
            got.insert(got.end(), more.begin(), more.end());
            fill(w, MARSH_PEN_TEXT, 0, 0, 9, 9);  // the main task keeps drawing meanwhile
            return only(got, IDCMP_MOUSEBUTTONS).size() == 2 * CLICKS;
        },
        100000);
    reader.join();
    auto buttons = only(got, IDCMP_MOUSEBUTTONS);
    ASSERT_EQ(buttons.size(), std::size_t(2 * CLICKS));
    for (int i = 0; i < CLICKS; i++) {
        EXPECT_EQ(buttons[2 * i].code, SELECTDOWN) << i;
        EXPECT_EQ(buttons[2 * i].x, i % 200) << i;
        EXPECT_EQ(buttons[2 * i + 1].code, SELECTUP) << i;
    }
}
