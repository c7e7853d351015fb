// Memory variables and the procedure call stack: public variables, one private frame per active
// procedure call, and each call's procedure name and current line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace core {

// Names are held in capitals and are significant to 10 characters.
std::string variable_name(std::string_view name);

class Memory {
public:
    struct Frame {
        std::string procedure;  // in capitals, e.g. "DIVUVOD"
        int line = 0;
        std::map<std::string, Value> privates;
    };

    // The variable of that name visible now: a private one of the innermost call that has it,
    // else the public one; nullptr when there is none.
    Value* find(std::string_view name);
    const Value* find(std::string_view name) const;

    // Assigns the visible variable of that name, or else creates one private to the current call
    // (public when no procedure runs).
    void assign(std::string_view name, Value v);
    // Creates (or replaces) a variable private to the current call, hiding any visible one:
    // parameters and declared privates.
    void declare_private(std::string_view name, Value v);
    void declare_public(std::string_view name, Value v);

    // Every private variable of every active call and every public variable ceases to exist.
    void release_all();

    // The names of all variables known to the program, each once, in ascending byte order.
    std::vector<std::string> names() const;

    // Procedure calls. The innermost frame names the running procedure; "<startup>" with line 0
    // when none runs.
    void push_call(std::string_view procedure);
    void pop_call();
    void set_line(int line);
    const std::string& procedure() const;
    int line() const;
    int depth() const { return static_cast<int>(frames_.size()); }

private:
    std::map<std::string, Value> publics_;
    std::vector<Frame> frames_;
};

// Enters a procedure for the lifetime of the object; its private variables go when it leaves.
class ProcedureCall {
public:
    ProcedureCall(Memory& memory, std::string_view procedure) : memory_(memory) {
        memory_.push_call(procedure);
    }
    ~ProcedureCall() { memory_.pop_call(); }
    ProcedureCall(const ProcedureCall&) = delete;
    ProcedureCall& operator=(const ProcedureCall&) = delete;

private:
    Memory& memory_;
};

}  // namespace core
