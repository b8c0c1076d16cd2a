// The harness of tests and scripted runs: actions scheduled on the platform clock
// (injected input, requester answers, choices of shown items, snapshots, the end of a
// script) and the answers that wait for a requester. Nobody sits at the headless
// display, so this is how it is used, and that display starts it from the environment
// (MARSH_SCRIPT); it serves the X11 display all the same. What it runs joins the
// hub's queue of events as a backend's input does, so intuition takes both one way.
// It belongs to no backend: a test schedules input before any display is chosen, and
// the harness only ever calls down to the hub, never the other way.
//
// Start reading at Harness::runDueActions (script.cpp), which intuition calls when it
// processes input; the schedule and its wake-up alarm are in harness.cpp, the script
// language and the injection calls in script.cpp. Everything may be called from any
// thread except where it says "main task"; one lock guards the harness, and no call
// out of it (other than Signal and the alarm calls of exec) is made while it is held.
#pragma once

#include "backend.h"

namespace marsh::display {

// A scripted action, run on the main task when it falls due.
struct Action {
    enum class Type { Event, Answer, Choose, Snapshot, Quit, ScriptEnd };
    Type type = Type::Event;
    InputEvent event;
    long answer = 0;
    std::string text;  // Choose: the label; Snapshot: the file
};

class Harness {
public:
    static Harness &get();

    // Scripted actions, ordered by time and then by the order they were given in.
    void schedule(UQUAD at, Action action);
    bool actionsPending();
    // Main task: turns the actions that are due into display events (and answers,
    // choices, snapshots, Ctrl-C).
    void runDueActions();

    // The open requester, or else the next one, takes the oldest answer.
    void answerRequester(long answer);
    std::optional<long> takeAnswer();

    // Drops every action, answer and queued event not yet used, and a pending
    // script-end Ctrl-C.
    void dropInput();

private:
    Harness() = default;
    // The actions due now, removed from the schedule; re-arms the wake-up alarm.
    std::vector<Action> takeDueActions();
    // The script's last line has run: the main task gets Ctrl-C soon after.
    void scriptFinished();
    void armAlarm();

    std::mutex mutex_;
    std::multimap<std::pair<UQUAD, uint64_t>, Action> actions_;
    uint64_t actionSeq_ = 0;
    ULONG alarm_ = 0;
    ULONG endAlarm_ = 0;
    UQUAD alarmDue_ = 0;
    std::deque<long> answers_;
};

}  // namespace marsh::display
