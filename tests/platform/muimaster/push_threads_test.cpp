// Methods pushed from other threads run on the application's own task, in the order
// each thread pushed them, while the program's input loop sleeps in Wait.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(PushMethodThreads, MethodsPushedFromOtherThreadsRunOnTheMainTaskInOrder)
{
    makeToolkitClasses();
    // The application is of a custom subclass that handles the pushed method itself,
    // as a program's application class handles the methods its view pushes to it.
    struct MUI_CustomClass *appClass = MUI_CreateCustomClass(nullptr, MUIC_Application, nullptr, sizeof(RecorderData),
                                                             recorderDispatcher);
    ASSERT_NE(appClass, nullptr);
    Recorder recorder;
    Object *app = NewObject(appClass->mcc_Class, nullptr, TEST_Attr_Recorder, &recorder, TAG_DONE);
    ASSERT_NE(app, nullptr);
    Object *view = app;
    constexpr IPTR PER_THREAD = 200;
    constexpr IPTR THREADS = 2;

    std::vector<std::thread> pushers;
    for (IPTR t = 0; t < THREADS; t++)
        pushers.emplace_back([=] {
            for (IPTR i = 0; i < PER_THREAD; i++)
                DoMethod(app, MUIM_Application_PushMethod, view, 3, TEST_Method_Note, t, i);
        });

    ULONG signals = 0;
    while (recorder.calls.size() < PER_THREAD * THREADS) {
        DoMethod(app, MUIM_Application_NewInput, &signals);
        if (signals && recorder.calls.size() < PER_THREAD * THREADS)
            signals = Wait(signals);
    }
    for (std::thread &pusher : pushers)
        pusher.join();

    IPTR next[THREADS] = {};
    for (const RecordedCall &call : recorder.calls) {
        EXPECT_EQ(call.task, FindTask(nullptr)) << "ran on another task";
        const IPTR thread = call.args[0];
        ASSERT_LT(thread, THREADS);
        EXPECT_EQ(call.args[1], next[thread]++) << "out of order for thread " << thread;
    }
    EXPECT_FALSE(MUI_DeleteCustomClass(appClass)) << "its object still lives";
    MUI_DisposeObject(app);
    EXPECT_TRUE(MUI_DeleteCustomClass(appClass));
}

}  // namespace
