// FILELOCK (lines 218-229) and RECLOCK (lines 232-243): the screen saved into S_SCN, the lock test
// repeated about once a second with a framed message on rows 7 to 9 while another station holds
// a conflicting lock, then the screen written back. YN is the parameter (the caller's own
// variable when passed by reference); S_SCN is assigned undeclared, so a caller's visible S_SCN
// gets the image and keeps it, and otherwise it is private to the call. The lock waited for is
// kept.
#include "util/lock_wait.h"

#include <string>

#include "console/console.h"
#include "data/locks.h"
#include "util/screen_pack.h"

namespace util {

namespace {

// Code page 437 frame characters.
constexpr char top_left = '\xC9', top_right = '\xBB', bottom_left = '\xC8', bottom_right = '\xBC';
constexpr char horizontal = '\xCD', vertical = '\xBA';

struct LockWait {
    const char* procedure;
    int first_line;  // binding the parameter; the other statements follow in a fixed numbering
    bool (*lock_test)(core::Runtime&, data::Table*);
    std::string text;  // the message inside the frame, a blank at each end
};

std::vector<core::Value> whole_screen() {
    return {core::Value::whole(0), core::Value::whole(0), core::Value::whole(24), core::Value::whole(79)};
}

void draw_box(core::Runtime& rt, const LockWait& w) {
    console::Screen& screen = rt.console->screen;
    const std::string line(w.text.size(), horizontal);
    const std::string rows[] = {top_left + line + top_right, vertical + w.text + vertical,
                                bottom_left + line + bottom_right};
    for (int i = 0; i < 3; ++i) {
        rt.memory.set_line(w.first_line + 4 + i);
        screen.show_at(7 + i, 23, core::Value::character(rows[i]));
    }
}

void wait_for_lock(core::Runtime& rt, const std::vector<core::Argument>& args, const LockWait& w) {
    core::Memory& memory = rt.memory;
    core::ProcedureCall call(memory, w.procedure);
    memory.set_line(w.first_line);
    memory.declare_parameter("YN", args.empty() ? core::Argument{} : args.front());
    memory.set_line(w.first_line + 1);
    memory.assign("S_SCN", savepack(rt, whole_screen()));
    memory.set_line(w.first_line + 2);
    memory.assign("YN", core::Value::character("Y"));
    for (;;) {
        memory.set_line(w.first_line + 3);
        rt.interrupts->check_interrupt();
        // The loop also asks that YN in capitals be "Y", which always holds here.
        if (w.lock_test(rt, rt.areas->current())) break;
        draw_box(rt, w);
        memory.set_line(w.first_line + 7);
        rt.console->keyboard.key_wait(1);  // a key ends this pass early; its code is not used
    }
    memory.set_line(w.first_line + 9);
    memory.assign("YN", core::Value::character("Y"));
    memory.set_line(w.first_line + 10);
    std::vector<core::Value> restore = whole_screen();
    const core::Value* image = memory.find("S_SCN");
    restore.push_back(image ? *image : core::Value::none());
    restpack(rt, restore);
    memory.set_line(w.first_line + 11);
}

}  // namespace

void filelock(core::Runtime& rt, const std::vector<core::Argument>& args) {
    static const LockWait file_lock{"FILELOCK", 218, data::file_lock_test, " File is Locked, Please Wait.... "};
    wait_for_lock(rt, args, file_lock);
}

void reclock(core::Runtime& rt, const std::vector<core::Argument>& args) {
    static const LockWait record_lock{"RECLOCK", 232, data::record_lock_test, " Record Locked, Please Wait ... "};
    wait_for_lock(rt, args, record_lock);
}

}  // namespace util
