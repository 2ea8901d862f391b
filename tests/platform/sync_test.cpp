// Events, waits, threads and critical sections.
#include <atomic>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "platform/winmm/winmm.h"

namespace {

// Sleeps 5 ms before signalling, so the creator is normally already blocked in its wait when the
// signal comes. The exit code 7 lets the creator check that V_GetExitCodeThread passes back the
// routine's return value.
V_DWORD SetEventThread(void* event) {
    V_Sleep(5);
    V_SetEvent(static_cast<V_HANDLE>(event));
    return 7;
}

// Shared by both waiter threads. `released` counts the waits that came back signalled; it is
// atomic because two threads may increment it at the same time.
struct WaiterState {
    V_HANDLE event;
    std::atomic<int> released{0};
};

// Any wait result other than signalled returns 1 without counting, so a failed wait shows up as a
// count that falls short.
V_DWORD WaitOnceThread(void* argument) {
    auto* state = static_cast<WaiterState*>(argument);
    if (V_WaitForSingleObject(state->event, V_INFINITE) != V_WAIT_OBJECT_0) return 1;
    state->released.fetch_add(1);
    return 0;
}

}  // namespace

TEST(Events, ManualAndAutoReset) {
    // The manual event starts signalled (initial state TRUE); the automatic one starts
    // unsignalled.
    V_HANDLE manual = V_CreateEventA(nullptr, V_TRUE, V_TRUE, nullptr);
    V_HANDLE automatic = V_CreateEventA(nullptr, V_FALSE, V_FALSE, nullptr);
    ASSERT_NE(nullptr, manual);
    ASSERT_NE(nullptr, automatic);
    // A manual-reset event stays signalled until reset.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(manual, 0));
    // Returns at once because the zero-timeout wait before it took nothing from the manual-reset
    // event.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(manual, V_INFINITE));
    EXPECT_TRUE(V_ResetEvent(manual));
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(manual, 0));
    // An auto-reset event lets one wait through per signal.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(automatic, 10));
    EXPECT_TRUE(V_SetEvent(automatic));
    EXPECT_TRUE(V_SetEvent(automatic));  // signals do not add up
    // The first zero-timeout wait takes the one pending signal, so the second finds nothing.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(automatic, 0));
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(automatic, 0));

    // Waiting for any reports the first signalled object; waiting for all takes nothing
    // until all are signalled.
    V_HANDLE both[2] = {manual, automatic};
    V_SetEvent(automatic);
    // `manual` was reset above and only `automatic` is set, so wait-any reports index 1. That wait
    // also takes the auto-reset signal.
    EXPECT_EQ(V_WAIT_OBJECT_0 + 1, V_WaitForMultipleObjects(2, both, V_FALSE, 0));
    V_SetEvent(automatic);
    // Times out after 5 ms because `manual` is still reset, and `automatic` must keep its signal
    // through this failed wait-all.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForMultipleObjects(2, both, V_TRUE, 5));
    V_SetEvent(manual);
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForMultipleObjects(2, both, V_TRUE, 0));
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(automatic, 0));  // taken by the wait for all
    // The wait-all took only the auto-reset signal; the manual event stays set.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(manual, 0));

    EXPECT_TRUE(V_CloseHandle(manual));
    EXPECT_TRUE(V_CloseHandle(automatic));
    // Closing the same handle a second time fails.
    EXPECT_FALSE(V_CloseHandle(manual));
    // A wait on a closed handle fails and sets the last error to an invalid handle.
    EXPECT_EQ(V_WAIT_FAILED, V_WaitForSingleObject(automatic, 0));
    EXPECT_EQ(V_ERROR_INVALID_HANDLE, V_GetLastError());
    // A named event is refused and comes back null.
    EXPECT_EQ(nullptr, V_CreateEventA(nullptr, V_TRUE, V_FALSE, "named"));
}

TEST(Events, SignalFromAnotherThreadWakesTheWaiter) {
    V_HANDLE event = V_CreateEventA(nullptr, V_TRUE, V_FALSE, nullptr);
    V_DWORD id = 0;
    V_HANDLE thread = V_CreateThread(nullptr, 0, SetEventThread, event, 0, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, id);
    // The id written for the new thread differs from the creator's own.
    EXPECT_NE(V_GetCurrentThreadId(), id);
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(event, V_INFINITE));
    // The thread handle is signalled when the thread ends, so the exit code read next is final.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(thread, V_INFINITE));
    V_DWORD code = 0;
    EXPECT_TRUE(V_GetExitCodeThread(thread, &code));
    EXPECT_EQ(7u, code);
    V_CloseHandle(thread);
    V_CloseHandle(event);
}

TEST(Events, AutoResetReleasesExactlyOneOfTwoWaiters) {
    WaiterState state;
    state.event = V_CreateEventA(nullptr, V_FALSE, V_FALSE, nullptr);
    V_HANDLE threads[2];
    for (V_HANDLE& thread : threads) {
        thread = V_CreateThread(nullptr, 0, WaitOnceThread, &state, 0, nullptr);
        ASSERT_NE(nullptr, thread);
    }
    V_SetEvent(state.event);
    // Returns the index of whichever waiter ended first. ASSERT_LT keeps it at 0 or 1 before `1 -
    // first` is used as an index.
    V_DWORD first = V_WaitForMultipleObjects(2, threads, V_FALSE, V_INFINITE);
    ASSERT_LT(first, 2u);
    // The other waiter must still be blocked 30 ms later, which shows the single auto-reset signal
    // released only one thread.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(threads[1 - first], 30));
    EXPECT_EQ(1, state.released.load());
    V_SetEvent(state.event);
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForMultipleObjects(2, threads, V_TRUE, V_INFINITE));
    EXPECT_EQ(2, state.released.load());
    // The second signal was taken by the remaining waiter, so the event is left unsignalled.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(state.event, 0));
    for (V_HANDLE thread : threads) V_CloseHandle(thread);
    V_CloseHandle(state.event);
}

namespace {
// Its creator may close the handle during this 30 ms wait. A timeout (the event is still
// unsignalled) and a failure both count as success (0); only a signalled result gives 1.
V_DWORD WaitOnClosedEventThread(void* event) {
    V_DWORD result = V_WaitForSingleObject(static_cast<V_HANDLE>(event), 30);
    return result == V_WAIT_TIMEOUT || result == V_WAIT_FAILED ? 0 : 1;
}
// Returns the pointer value truncated to 32 bits, so an integer passed as the parameter comes back
// as the exit code.
V_DWORD ReturnParameterThread(void* parameter) {
    return static_cast<V_DWORD>(reinterpret_cast<uintptr_t>(parameter));
}
V_DWORD ReturnIdThread(void*) { return V_GetCurrentThreadId(); }

// Reports the scheduling policy the OS gives the calling thread, so the creator can see what a
// priority call mapped to.
V_DWORD ReturnPolicyThread(void*) { return static_cast<V_DWORD>(sched_getscheduler(0)); }
}  // namespace

TEST(Threads, ClosingHandlesWhileInUseAndSuspendedStart) {
    // The waiter keeps the event alive while the handle is closed under it.
    V_HANDLE event = V_CreateEventA(nullptr, V_TRUE, V_FALSE, nullptr);
    V_HANDLE waiter = V_CreateThread(nullptr, 0, WaitOnClosedEventThread, event, 0, nullptr);
    // Closed while the waiter may already be inside its wait on this event.
    V_CloseHandle(event);
    ASSERT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(waiter, V_INFINITE));
    // Starts at 1 so that a failed V_GetExitCodeThread still fails the check below.
    V_DWORD code = 1;
    V_GetExitCodeThread(waiter, &code);
    EXPECT_EQ(0u, code);
    V_CloseHandle(waiter);

    // A suspended thread runs only once resumed; a thread handle is signalled once it ends.
    V_HANDLE thread = V_CreateThread(nullptr, 1 << 20, ReturnParameterThread,
                                     reinterpret_cast<void*>(42), V_CREATE_SUSPENDED, nullptr);
    ASSERT_NE(nullptr, thread);
    // The priority is set while the thread is suspended, before it has run.
    EXPECT_TRUE(V_SetThreadPriority(thread, V_THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(thread, 10));
    EXPECT_TRUE(V_GetExitCodeThread(thread, &code));
    // A thread that has not ended reports V_STILL_ACTIVE as its exit code.
    EXPECT_EQ(V_STILL_ACTIVE, code);
    // ResumeThread returns the previous suspend count, which is 1 for a thread created suspended.
    EXPECT_EQ(1u, V_ResumeThread(thread));
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(thread, V_INFINITE));
    // A finished thread's handle stays signalled: waits do not consume it.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(thread, 0));
    EXPECT_TRUE(V_GetExitCodeThread(thread, &code));
    EXPECT_EQ(42u, code);
    // Resuming a thread that has ended returns a previous count of 0.
    EXPECT_EQ(0u, V_ResumeThread(thread));
    V_CloseHandle(thread);

    // The time-critical priority takes the real-time policy where this process may have it
    // (a real-time limit of 1 or more, or the right to pass the limits), else the normal one.
    bool allowed = false;
    // Probes on a throwaway std::thread whether SCHED_FIFO at priority 1 can be taken, so the test
    // thread's own policy stays unchanged. join() finishes before `allowed` is read.
    std::thread([&allowed] {
        sched_param lowest{};
        lowest.sched_priority = 1;
        allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &lowest) == 0;
    }).join();
    // Created suspended so the time-critical priority is in place before the body reads its
    // policy.
    thread = V_CreateThread(nullptr, 0, ReturnPolicyThread, nullptr, V_CREATE_SUSPENDED, nullptr);
    V_SetThreadPriority(thread, V_THREAD_PRIORITY_TIME_CRITICAL);
    V_ResumeThread(thread);
    V_WaitForSingleObject(thread, V_INFINITE);
    V_GetExitCodeThread(thread, &code);
    EXPECT_EQ(allowed ? SCHED_FIFO : SCHED_OTHER, static_cast<int>(code));
    V_CloseHandle(thread);

    // The thread knows itself by the number its creator was given.
    V_DWORD id = 0;
    thread = V_CreateThread(nullptr, 0, ReturnIdThread, nullptr, 0, &id);
    ASSERT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(thread, V_INFINITE));
    EXPECT_TRUE(V_GetExitCodeThread(thread, &code));
    // The id the thread reads for itself matches the one written for its creator.
    EXPECT_EQ(id, code);
    V_CloseHandle(thread);

    // Closing a running thread's handle leaves the thread running to its end.
    V_HANDLE done = V_CreateEventA(nullptr, V_TRUE, V_FALSE, nullptr);
    // The handle is closed at once; the event set afterwards proves the thread still ran to its
    // end.
    V_CloseHandle(V_CreateThread(nullptr, 0, SetEventThread, done, 0, nullptr));
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(done, V_INFINITE));
    V_CloseHandle(done);
}

namespace {
struct SectionState {
    V_CRITICAL_SECTION section;
    int counter = 0;
};

// Returns 0 when another thread holds the section. It returns 1 when it could enter, and it leaves
// again before returning.
V_DWORD TryEnterThread(void* argument) {
    auto* state = static_cast<SectionState*>(argument);
    if (!V_TryEnterCriticalSection(&state->section)) return 0;
    V_LeaveCriticalSection(&state->section);
    return 1;
}

// Enters twice per iteration to exercise recursive ownership. Four threads × 5000 increments must
// total 20000 if no increment is lost.
V_DWORD CountThread(void* argument) {
    auto* state = static_cast<SectionState*>(argument);
    for (int i = 0; i < 5000; ++i) {
        V_EnterCriticalSection(&state->section);
        V_EnterCriticalSection(&state->section);
        ++state->counter;
        V_LeaveCriticalSection(&state->section);
        V_LeaveCriticalSection(&state->section);
    }
    return 0;
}

// Runs `start` to completion and returns its exit code; the 99 remains if reading the code fails.
V_DWORD RunAndGetCode(V_LPTHREAD_START_ROUTINE start, void* parameter) {
    V_HANDLE thread = V_CreateThread(nullptr, 0, start, parameter, 0, nullptr);
    V_WaitForSingleObject(thread, V_INFINITE);
    V_DWORD code = 99;
    V_GetExitCodeThread(thread, &code);
    V_CloseHandle(thread);
    return code;
}
}  // namespace

TEST(CriticalSections, RecursiveOwnershipAcrossThreads) {
    SectionState state;
    V_InitializeCriticalSection(&state.section);
    V_EnterCriticalSection(&state.section);
    // The owner now holds the section twice.
    EXPECT_TRUE(V_TryEnterCriticalSection(&state.section));  // the owner enters again
    // Another thread cannot enter while the main thread owns the section.
    EXPECT_EQ(0u, RunAndGetCode(TryEnterThread, &state));
    V_LeaveCriticalSection(&state.section);
    EXPECT_EQ(0u, RunAndGetCode(TryEnterThread, &state));  // still held once
    V_LeaveCriticalSection(&state.section);
    // After two leaves match the two enters, another thread can enter.
    EXPECT_EQ(1u, RunAndGetCode(TryEnterThread, &state));

    V_HANDLE threads[4];
    for (V_HANDLE& thread : threads)
        thread = V_CreateThread(nullptr, 0, CountThread, &state, 0, nullptr);
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForMultipleObjects(4, threads, V_TRUE, V_INFINITE));
    for (V_HANDLE thread : threads) V_CloseHandle(thread);
    // Any lost increment from an unguarded update would make this less than 4 × 5000.
    EXPECT_EQ(20000, state.counter);
    V_DeleteCriticalSection(&state.section);
}

namespace {
// `result` starts at 12345, a value distinct from the wait outcomes checked, so a wait that never
// wrote it still fails the checks. `handles` must stay valid until the wait ends.
struct WaitCase {
    const V_HANDLE* handles;
    V_DWORD count;
    V_BOOL waitAll;
    V_DWORD milliseconds;
    V_DWORD result = 12345;
};

// Stores the wait's result in the shared struct. The creator reads it only after the thread handle
// is signalled.
V_DWORD WaitCaseThread(void* argument) {
    auto* wait = static_cast<WaitCase*>(argument);
    wait->result =
        V_WaitForMultipleObjects(wait->count, wait->handles, wait->waitAll, wait->milliseconds);
    return 0;
}

// The WaitCase must outlive the started thread, which writes into it.
V_HANDLE StartWait(WaitCase* wait) {
    return V_CreateThread(nullptr, 0, WaitCaseThread, wait, 0, nullptr);
}

struct Toggler {
    V_HANDLE event;
    std::atomic<bool> stop{false};
};

// Sets and resets the event in a tight loop until `stop` is seen, keeping that event constantly
// changing.
V_DWORD ToggleThread(void* argument) {
    auto* toggler = static_cast<Toggler*>(argument);
    while (!toggler->stop.load()) {
        V_SetEvent(toggler->event);
        V_ResetEvent(toggler->event);
    }
    return 0;
}

// Reads the OS monotonic clock directly, in seconds: tv_sec 3 and tv_nsec 500000000 give 3.5.
double Seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ample for any wait below to have ended; reached only when a wait hangs.
constexpr V_DWORD kHang = 20000;
}  // namespace

// Each object releases only what waits on it: a wait for all takes nothing while one of its
// objects is unsignalled, so a single waiter gets the auto-reset event first; time-outs run out
// while other objects are busy and across the clock's wraps.
TEST(Events, EachObjectReleasesOnlyItsOwnWaiters) {
    V_HANDLE automatic = V_CreateEventA(nullptr, V_FALSE, V_FALSE, nullptr);
    V_HANDLE manual = V_CreateEventA(nullptr, V_TRUE, V_FALSE, nullptr);
    V_HANDLE pair[2] = {automatic, manual};
    // `all` waits for both events, while `single`, with a count of 1, waits on `automatic` alone.
    WaitCase all{pair, 2, V_TRUE, V_INFINITE};
    WaitCase single{pair, 1, V_FALSE, V_INFINITE};
    V_HANDLE allThread = StartWait(&all);
    V_HANDLE singleThread = StartWait(&single);
    // This one signal must reach `single`, because `all` cannot take it while `manual` is
    // unsignalled.
    V_SetEvent(automatic);
    ASSERT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(singleThread, kHang))
        << "the wait for all held the event while the other one was unsignalled";
    EXPECT_EQ(V_WAIT_OBJECT_0, single.result);
    V_SetEvent(manual);
    // With `manual` set, `all` must still be blocked 20 ms later, since `single` took the
    // auto-reset signal.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(allThread, 20)) << "the event was taken";
    V_SetEvent(automatic);
    ASSERT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(allThread, kHang));
    EXPECT_EQ(V_WAIT_OBJECT_0, all.result);
    // The completed wait-all took the auto-reset signal but left `manual` set.
    EXPECT_EQ(V_WAIT_TIMEOUT, V_WaitForSingleObject(automatic, 0));
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(manual, 0));
    V_CloseHandle(allThread);
    V_CloseHandle(singleThread);

    // A manual-reset event releases every waiter; an auto-reset one, one per signal.
    V_ResetEvent(manual);
    WaitCase onManual[3] = {{&manual, 1, V_FALSE, V_INFINITE}, {&manual, 1, V_FALSE, V_INFINITE},
                            {&manual, 1, V_FALSE, V_INFINITE}};
    WaitCase onAuto[3] = {{&automatic, 1, V_FALSE, V_INFINITE},
                          {&automatic, 1, V_FALSE, V_INFINITE},
                          {&automatic, 1, V_FALSE, V_INFINITE}};
    V_HANDLE manualThreads[3], autoThreads[3];
    for (int i = 0; i < 3; ++i) {
        manualThreads[i] = StartWait(&onManual[i]);
        autoThreads[i] = StartWait(&onAuto[i]);
    }
    V_SetEvent(manual);
    // One set of the manual event must release all three of its waiters.
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForMultipleObjects(3, manualThreads, V_TRUE, kHang));
    // Each round sets `automatic` once, removes whichever thread ended, then checks the rest stay
    // blocked for 20 ms. `ended` indexes into `waiting`, which shrinks each round.
    std::vector<V_HANDLE> waiting(autoThreads, autoThreads + 3);
    while (!waiting.empty()) {
        V_SetEvent(automatic);
        V_DWORD count = static_cast<V_DWORD>(waiting.size());
        V_DWORD ended = V_WaitForMultipleObjects(count, waiting.data(), V_FALSE, kHang);
        ASSERT_LT(ended, count);
        waiting.erase(waiting.begin() + ended);
        if (waiting.empty()) break;
        // `count - 1` is the size of `waiting` after the erase.
        ASSERT_EQ(V_WAIT_TIMEOUT, V_WaitForMultipleObjects(count - 1, waiting.data(), V_FALSE, 20))
            << "one signal released more than one waiter";
    }
    for (int i = 0; i < 3; ++i) {
        V_CloseHandle(manualThreads[i]);
        V_CloseHandle(autoThreads[i]);
    }

    // A time-out runs out while another event is set and reset without pause.
    Toggler toggler;
    // The toggled event is `manual`, which the timed wait does not watch.
    toggler.event = manual;
    V_HANDLE busy = V_CreateThread(nullptr, 0, ToggleThread, &toggler, 0, nullptr);
    V_ResetEvent(automatic);
    // Waits 50 ms on `automatic`, which was reset just above, so only the timeout can end it.
    WaitCase timed{&automatic, 1, V_FALSE, 50};
    V_HANDLE timedThread = StartWait(&timed);
    EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(timedThread, kHang))
        << "the time-out never ran out beside a busy event";
    EXPECT_EQ(V_WAIT_TIMEOUT, timed.result);
    // Stops the toggler and waits for it before its handle is closed, since `toggler` lives on
    // this stack.
    toggler.stop = true;
    V_WaitForSingleObject(busy, V_INFINITE);
    V_CloseHandle(busy);
    V_CloseHandle(timedThread);

    // Time-outs that span the wrap of the 31-bit and of the 32-bit millisecond clock.
    for (V_DWORD wrap : {0x80000000u, 0u}) {
        // Clears any offset first, so V_timeGetTime reads the unshifted clock when the offset
        // below is computed.
        V_SetTimeOffsetForTest(0);
        // Unsigned arithmetic places the clock 10 ms before `wrap`: with the clock at 1000 and
        // `wrap` 0, the offset is 2^32 - 1010. The 40 ms wait then crosses the wrap.
        V_SetTimeOffsetForTest(wrap - V_timeGetTime() - 10);
        const double start = Seconds();
        WaitCase acrossWrap{&automatic, 1, V_FALSE, 40};
        V_HANDLE thread = StartWait(&acrossWrap);
        EXPECT_EQ(V_WAIT_OBJECT_0, V_WaitForSingleObject(thread, kHang)) << "wrap " << wrap;
        EXPECT_EQ(V_WAIT_TIMEOUT, acrossWrap.result);
        // At least 30 ms of the 40 ms timeout must pass by the monotonic clock; a wait misled by
        // the wrap would end sooner.
        EXPECT_GE(Seconds() - start, 0.03) << "ended early at the wrap " << wrap;
        V_CloseHandle(thread);
    }
    // Restores the unshifted clock for later tests.
    V_SetTimeOffsetForTest(0);
    V_CloseHandle(automatic);
    V_CloseHandle(manual);
}
