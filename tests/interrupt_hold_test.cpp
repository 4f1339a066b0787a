// Holding interrupts off on Linux: a guard blocks the signals that would end the run, a guard
// inside another holds nothing more, and the signals come through again only when the outermost
// guard ends.
#include "app/system/interrupt_cleanup.hpp"

#include <signal.h>

#include <gtest/gtest.h>

namespace ihex2sim::testing {
namespace {

// The signals the tests look at, unblocked whatever the process inherited.
void unblock_signals() {
    sigset_t looked_at;
    sigemptyset(&looked_at);
    for (const int signal_number : {SIGINT, SIGTERM, SIGUSR1}) sigaddset(&looked_at, signal_number);
    sigprocmask(SIG_UNBLOCK, &looked_at, nullptr);
}

bool blocked(int signal_number) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal_number) == 1;
}

TEST(interrupts_held, nested_guards_release_at_the_outermost) {
    unblock_signals();
    {
        const interrupts_held outer;
        EXPECT_TRUE(blocked(SIGINT));
        EXPECT_TRUE(blocked(SIGTERM));
        {
            const interrupts_held inner;
            EXPECT_TRUE(blocked(SIGINT));
        }
        EXPECT_TRUE(blocked(SIGINT));  // the inner guard gave back nothing
    }
    EXPECT_FALSE(blocked(SIGINT));
    EXPECT_FALSE(blocked(SIGTERM));
}

TEST(interrupts_held, gives_back_the_mask_it_found) {
    unblock_signals();
    sigset_t caller_blocks;
    sigemptyset(&caller_blocks);
    sigaddset(&caller_blocks, SIGUSR1);
    sigprocmask(SIG_BLOCK, &caller_blocks, nullptr);
    { const interrupts_held held; }
    EXPECT_TRUE(blocked(SIGUSR1));  // the caller's own, kept
    EXPECT_FALSE(blocked(SIGINT));
    sigprocmask(SIG_UNBLOCK, &caller_blocks, nullptr);
}

}  // namespace
}  // namespace ihex2sim::testing
