// Memory variables and the procedure call stack: public variables, one private frame per active
// procedure call, and each call's procedure name and current line.
//
// A private name of a frame holds either its own value or a reference to a variable of a caller
// (a parameter passed by reference): the scope that holds that variable (a frame further out, or
// the public table) and its name there. Every lookup and assignment through the name reaches that
// variable, so the caller sees each assignment the moment it is made, however the call ends. A
// reference always names the variable that holds the value, never another reference, and the
// frame it names lives longer than the frame that refers to it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/value.h"

namespace core {

// Names are held in capitals and are significant to 10 characters.
std::string variable_name(std::string_view name);

// An argument of a procedure call: a value, or a variable of the caller passed by reference.
struct Argument {
    Argument() = default;
    Argument(Value v) : value(std::move(v)) {}
    static Argument by_reference(std::string_view variable) {
        Argument a;
        a.variable = variable_name(variable);
        return a;
    }

    Value value;           // passed by value (no value: the argument is missing)
    std::string variable;  // passed by reference: the caller's variable; empty otherwise
};

class Memory {
public:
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
    // A parameter of the current call: private to it, hiding any visible variable of its name.
    // Passed by reference, it is the caller's variable of that name for the whole call (a name
    // the caller cannot see gives a parameter without a value, as a missing argument does).
    void declare_parameter(std::string_view name, const Argument& argument);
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
    static constexpr int public_scope = -1;
    struct Reference {
        int scope;         // the index of the frame that holds the variable, or public_scope
        std::string name;
    };
    using Private = std::variant<Value, Reference>;
    struct Frame {
        std::string procedure;  // in capitals, e.g. "DIVUVOD"
        int line = 0;
        std::map<std::string, Private> privates;
    };

    // The variable a private name stands for: its own value, or the one it refers to.
    const Value* variable_of(const Private& p) const;
    // Where the caller of the current call finds the variable of that name; false when it has none.
    bool visible_to_caller(const std::string& name, Reference& found) const;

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
