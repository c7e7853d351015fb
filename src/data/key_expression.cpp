// The key expression compiler (a recursive-descent parser that types every node as it builds it)
// and the evaluator, which works on record bytes into one buffer sized at compile time.
#include "data/key_expression.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/date.h"
#include "core/decimal_text.h"
#include "core/memory.h"
#include "core/whole_part.h"
#include "platform/ascii.h"

namespace data {

namespace {

using core::Kind;

constexpr std::size_t longest_text = 65535;  // a longer character value is an expression error
constexpr int deepest_nesting = 64;           // parentheses and function calls
constexpr std::size_t most_nodes = 512;
constexpr int widest_str = 255;
constexpr int most_str_decimals = 15;
constexpr long first_julian = 1721426;  // 1 January 0001
constexpr long last_julian = 5373484;   // 31 December 9999

struct CompileFailure {
    core::ErrorReport report;
};

CompileFailure failure(core::ErrorKind kind, bool by_command = true) {
    core::ErrorReport r;
    r.kind = kind;
    r.in_index_key = true;
    r.by_command = by_command;
    return {r};
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A count taken from a number: its whole part, at least 0 and at most limit.
std::size_t clamp_count(double x, std::size_t limit) {
    return static_cast<std::size_t>(core::whole_part_within(x, 0, static_cast<long long>(limit)));
}

// The value of a numeric field: blanks, then an optional sign, digits and a decimal part; what
// follows is ignored, and a field holding none of it is 0.
double parse_number(const std::uint8_t* p, int length) {
    const char* s = reinterpret_cast<const char*>(p);
    const char* end = s + length;
    while (s < end && *s == ' ') ++s;
    bool negative = false;
    if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
    const char* digits = s;
    // Whole numbers of up to 15 digits, the common case, are exact when added up digit by digit.
    std::uint64_t whole = 0;
    while (s < end && is_digit(*s)) whole = whole * 10 + (*s++ - '0');
    if ((s == end || *s != '.') && s - digits <= 15) {
        const double value = static_cast<double>(whole);
        return negative ? -value : value;
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && is_digit(*s)) ++s;
    }
    double value = 0;
    if (s - digits > 1 || (s - digits == 1 && *digits != '.'))
        std::from_chars(digits, s, value, std::chars_format::fixed);
    return negative ? -value : value;
}

// Numeric fields as they are stored, right-aligned: blanks, then digits. Such a field of up to 16
// bytes is worked out 8 bytes at a time, without a branch on the number of digits, into a whole
// number whose conversion to a double rounds as parse_number's does; any other field (a sign, a
// decimal point, other bytes) is left to parse_number. The helpers run for every key formed, so
// they are inlined into their caller.

constexpr std::uint64_t each_byte(std::uint8_t b) { return 0x0101010101010101ull * b; }

// The n bytes (1 to 8) of a field at offset, last in a word whose lowest byte comes first, with
// blanks before them. It reads the 8 bytes ending at the field's end, or the record's first 8 when
// the field ends sooner: never beyond the record, when it is at least 8 bytes long.
[[gnu::always_inline]] inline std::uint64_t field_word(const std::uint8_t* record, int offset, int n) {
    const int end = offset + n;
    const int at = std::max(end - 8, 0);
    const std::uint64_t word = core::get_u64le(record + at) << (8 * (at + 8 - end));
    const std::uint64_t before = n == 8 ? 0 : ~std::uint64_t{0} >> (8 * n);  // the bytes before the field
    return (word & ~before) | (each_byte(' ') & before);
}

// The value of a word of blanks then digits, and the number of blanks; -1 for any other word.
[[gnu::always_inline]] inline std::int64_t blanks_then_digits(std::uint64_t word, int& blanks) {
    constexpr std::uint64_t low7 = each_byte(0x7F), top = each_byte(0x80);
    const std::uint64_t x = word ^ each_byte(' ');
    const std::uint64_t nonblank = (((x & low7) + low7) | x) & top;  // the top bit of each byte that is no blank
    blanks = std::countr_zero(nonblank) / 8;
    const std::uint64_t leading = ((nonblank & (~nonblank + 1)) >> 7) - 1;  // the bytes of the leading blanks
    // Each byte its digit, the leading blanks made '0'; a byte of 10 or more (or of 0x80 or more) is
    // no digit.
    const std::uint64_t digits = (word | (leading & each_byte(0x10))) ^ each_byte('0');
    if (((digits + each_byte(0x76)) | digits) & top) return -1;
    std::uint64_t v = (digits & 0x00FF00FF00FF00FFull) * 10 + ((digits >> 8) & 0x00FF00FF00FF00FFull);
    v = (v & 0x0000FFFF0000FFFFull) * 100 + ((v >> 16) & 0x0000FFFF0000FFFFull);
    return static_cast<std::int64_t>((v & 0xFFFFFFFFull) * 10000 + (v >> 32));
}

// The whole number in a field of 1 to 16 bytes holding blanks then digits, in a record of at least
// 8 bytes; -1 for any other field.
[[gnu::always_inline]] inline std::int64_t stored_whole_number(const std::uint8_t* record, int offset, int length) {
    int front_blanks, back_blanks;
    if (length <= 8) return blanks_then_digits(field_word(record, offset, length), front_blanks);
    const std::int64_t front = blanks_then_digits(field_word(record, offset, length - 8), front_blanks);
    const std::int64_t back = blanks_then_digits(field_word(record, offset + length - 8, 8), back_blanks);
    if (front < 0 || back < 0) return -1;
    if (front_blanks < 8 && back_blanks > 0) return -1;  // a blank after a digit
    return front * 100000000 + back;
}

// The Julian day of a date field ("YYYYMMDD"); 0 for a blank or impossible date.
double parse_date(const std::uint8_t* p, int length) {
    if (length < 8) return 0;
    int part[3] = {0, 0, 0};
    const int widths[3] = {4, 2, 2};
    for (int i = 0, at = 0; i < 3; at += widths[i], ++i)
        for (int k = 0; k < widths[i]; ++k) {
            if (!is_digit(static_cast<char>(p[at + k]))) return 0;
            part[i] = part[i] * 10 + (p[at + k] - '0');
        }
    const std::optional<long> jd = core::julian_day_of_real_date({part[0], part[1], part[2]});
    return jd ? static_cast<double>(*jd) : 0;
}

// The calendar date of a date value, when it is a real date between the years 1 and 9999.
bool calendar_of(double julian, core::CalendarDate& date) {
    if (!(julian >= first_julian && julian <= last_julian)) return false;
    date = core::calendar_date(static_cast<long>(julian));
    return true;
}

// STR: the number with its decimals right-aligned in the width, or asterisks, rounded as the
// screen rounds it.
std::size_t format_str(double value, std::size_t width, int decimals, std::uint8_t* out) {
    const std::string text = core::number_in_width(value, width, decimals);
    std::memcpy(out, text.data(), width);
    return width;
}

}  // namespace

// Parses and types the text; every node is typed as soon as it is made, so the finished
// expression cannot fail when it is evaluated.
class KeyCompiler {
public:
    using Op = KeyExpression::Op;
    using Node = KeyExpression::Node;

    KeyCompiler(KeyExpression& expr, const std::vector<Field>& fields) : expr_(expr), fields_(fields) {
        std::size_t record_length = 1;
        for (const Field& f : fields)
            record_length = std::max(record_length, static_cast<std::size_t>(f.offset + f.length));
        blank_.assign(record_length, ' ');
    }

    void compile() {
        const std::string& t = expr_.text_;
        expr_.root_ = expression();
        skip_blanks();
        if (pos_ != t.size()) throw failure(core::ErrorKind::ExpressionError);
        const Node& root = expr_.nodes_[expr_.root_];
        expr_.work_.assign(root.kind == Kind::Character ? std::max<std::size_t>(root.max_length, 1) : 1, 0);
    }

private:
    struct Builtin {
        const char* name;
        Op op;
        int min_args, max_args;
        Kind first_arg;  // the others are numbers
    };
    static constexpr Builtin builtins[] = {
        {"UPPER", Op::Upper, 1, 1, Kind::Character}, {"LOWER", Op::Lower, 1, 1, Kind::Character},
        {"STR", Op::Str, 1, 3, Kind::Number},        {"DTOS", Op::Dtos, 1, 1, Kind::Date},
        {"DTOC", Op::Dtoc, 1, 1, Kind::Date},        {"SUBSTR", Op::Substr, 2, 3, Kind::Character},
        {"LEFT", Op::Left, 2, 2, Kind::Character},   {"RIGHT", Op::Right, 2, 2, Kind::Character},
        {"TRIM", Op::Trim, 1, 1, Kind::Character},   {"RTRIM", Op::Trim, 1, 1, Kind::Character},
        {"LTRIM", Op::Ltrim, 1, 1, Kind::Character},
    };

    char peek() {
        skip_blanks();
        return pos_ < expr_.text_.size() ? expr_.text_[pos_] : '\0';
    }
    void skip_blanks() {
        while (pos_ < expr_.text_.size() && is_blank(expr_.text_[pos_])) ++pos_;
    }

    int add(Node node) {
        if (expr_.nodes_.size() >= most_nodes) throw failure(core::ErrorKind::ExpressionError);
        if (node.kind == Kind::Character && node.max_length > longest_text)
            throw failure(core::ErrorKind::ExpressionError);
        expr_.nodes_.push_back(std::move(node));
        return static_cast<int>(expr_.nodes_.size() - 1);
    }
    const Node& node(int n) const { return expr_.nodes_[n]; }

    // A type mismatch of an operator or function, with its operands' values on the blank record.
    [[noreturn]] void mismatch(const std::string& model, std::initializer_list<int> operands) {
        CompileFailure f = failure(core::ErrorKind::TypeMismatch, false);
        f.report.model = model;
        if (expr_.work_.size() < longest_text) expr_.work_.assign(longest_text, 0);
        for (int n : operands) f.report.operands.push_back(expr_.value_of(n, blank_.data()));
        throw f;
    }

    int expression() {
        int left = operand();
        for (char c = peek(); c == '+' || c == '-'; c = peek()) {
            ++pos_;
            const int right = operand();
            left = combine(c, left, right);
        }
        return left;
    }

    int combine(char op, int left, int right) {
        const Kind a = node(left).kind, b = node(right).kind;
        Node n;
        n.args[0] = left;
        n.args[1] = right;
        n.arg_count = 2;
        if (a == Kind::Character && b == Kind::Character) {
            n.op = op == '+' ? Op::Join : Op::JoinTrimmed;
            n.max_length = node(left).max_length + node(right).max_length;
        } else if (a == Kind::Number && b == Kind::Number) {
            n.op = op == '+' ? Op::Add : Op::Subtract;
            n.kind = Kind::Number;
            n.decimals = std::min(9, std::max(node(left).decimals, node(right).decimals));
        } else if (a == Kind::Date && b == Kind::Number) {
            n.op = op == '+' ? Op::DateAdd : Op::DateSubtract;
            n.kind = Kind::Date;
        } else if (op == '+' && a == Kind::Number && b == Kind::Date) {
            n.op = Op::DaysAdd;
            n.kind = Kind::Date;
        } else if (op == '-' && a == Kind::Date && b == Kind::Date) {
            n.op = Op::DateDifference;
            n.kind = Kind::Number;
        } else {
            mismatch(op == '+' ? "_1 + _2" : "_1 - _2", {left, right});
        }
        return add(std::move(n));
    }

    int operand() {
        const char c = peek();
        const std::string& t = expr_.text_;
        if (c == '"' || c == '\'' || c == '[') return text_constant(c == '[' ? ']' : c);
        if (is_digit(c) || (c == '.' && pos_ + 1 < t.size() && is_digit(t[pos_ + 1]))) return number_constant();
        if (c == '(') {
            ++pos_;
            if (++depth_ > deepest_nesting) throw failure(core::ErrorKind::ExpressionError);
            const int inner = expression();
            --depth_;
            if (peek() != ')') throw failure(core::ErrorKind::ExpressionError);
            ++pos_;
            return inner;
        }
        if (is_letter(c)) {
            const std::size_t start = pos_;
            while (pos_ < t.size() && (is_letter(t[pos_]) || is_digit(t[pos_]))) ++pos_;
            const std::string name = t.substr(start, pos_ - start);
            if (peek() == '(') return call(name);
            return field(name);
        }
        throw failure(core::ErrorKind::ExpressionError);
    }

    int text_constant(char closing) {
        const std::string& t = expr_.text_;
        const std::size_t end = t.find(closing, pos_ + 1);
        if (end == std::string::npos) throw failure(core::ErrorKind::ExpressionError);
        Node n;
        n.op = Op::Text;
        n.text = t.substr(pos_ + 1, end - pos_ - 1);
        n.max_length = n.text.size();
        pos_ = end + 1;
        return add(std::move(n));
    }

    int number_constant() {
        const std::string& t = expr_.text_;
        const std::size_t start = pos_;
        while (pos_ < t.size() && is_digit(t[pos_])) ++pos_;
        int decimals = 0;
        if (pos_ < t.size() && t[pos_] == '.') {
            ++pos_;
            while (pos_ < t.size() && is_digit(t[pos_])) ++pos_, ++decimals;
        }
        Node n;
        n.op = Op::Number;
        n.kind = Kind::Number;
        const auto parsed = std::from_chars(t.data() + start, t.data() + pos_, n.number, std::chars_format::fixed);
        if (parsed.ec != std::errc()) throw failure(core::ErrorKind::ExpressionError);
        n.width = decimals ? static_cast<int>(pos_ - start) : 10;
        n.decimals = decimals;
        return add(std::move(n));
    }

    int field(const std::string& name) {
        const std::string wanted = core::variable_name(name);
        for (const Field& f : fields_) {
            if (f.name.substr(0, 10) != wanted) continue;
            Node n;
            n.offset = f.offset;
            n.length = f.length;
            switch (f.kind) {
                case 'C': n.op = Op::CharField; n.max_length = static_cast<std::size_t>(f.length); break;
                case 'N':
                    n.op = Op::NumField;
                    n.kind = Kind::Number;
                    n.width = f.length;
                    n.decimals = f.decimals;
                    n.in_words = f.length >= 1 && f.length <= 16 && blank_.size() >= 8;
                    break;
                case 'D': n.op = Op::DateField; n.kind = Kind::Date; break;
                default: throw failure(core::ErrorKind::TypeMismatch);  // logical, memo, unknown
            }
            return add(std::move(n));
        }
        CompileFailure f = failure(core::ErrorKind::UndefinedIdentifier);
        f.report.operands.push_back(core::Value::character(wanted));
        throw f;
    }

    static const Builtin* builtin(const std::string& name) {
        const std::string upper = core::variable_name(name);
        if (upper.size() != name.size()) return nullptr;  // longer than any built-in name
        for (const Builtin& b : builtins) {
            const std::string_view full = b.name;
            if (upper == full || (upper.size() >= 4 && upper.size() < full.size() && full.substr(0, upper.size()) == upper))
                return &b;
        }
        return nullptr;
    }

    int call(const std::string& name) {
        const Builtin* b = builtin(name);
        if (!b) throw failure(core::ErrorKind::ExpressionError);
        ++pos_;  // "("
        if (++depth_ > deepest_nesting) throw failure(core::ErrorKind::ExpressionError);
        Node n;
        n.op = b->op;
        if (peek() != ')') {
            for (;;) {
                if (n.arg_count == b->max_args) throw failure(core::ErrorKind::ExpressionError);
                n.args[n.arg_count++] = expression();
                if (peek() != ',') break;
                ++pos_;
            }
        }
        if (peek() != ')' || n.arg_count < b->min_args) throw failure(core::ErrorKind::ExpressionError);
        ++pos_;
        --depth_;
        for (int i = 0; i < n.arg_count; ++i) {
            const Kind wanted = i == 0 ? b->first_arg : Kind::Number;
            if (node(n.args[i]).kind != wanted) {
                switch (n.arg_count) {
                    case 1: mismatch(b->name, {n.args[0]});
                    case 2: mismatch(b->name, {n.args[0], n.args[1]});
                    default: mismatch(b->name, {n.args[0], n.args[1], n.args[2]});
                }
            }
        }
        const std::size_t first_max = node(n.args[0]).max_length;
        switch (n.op) {
            case Op::Str: n.max_length = widest_str; break;
            case Op::Dtos: case Op::Dtoc: n.max_length = 8; break;
            default: n.max_length = first_max; break;
        }
        return add(std::move(n));
    }

    KeyExpression& expr_;
    const std::vector<Field>& fields_;
    std::vector<std::uint8_t> blank_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

KeyCompileResult compile_key_expression(std::string text, const std::vector<Field>& fields) {
    KeyCompileResult result;
    KeyExpression expr;
    expr.text_ = std::move(text);
    try {
        KeyCompiler(expr, fields).compile();
    } catch (const CompileFailure& f) {
        result.error = f.report;
        return result;
    }
    result.expression = std::move(expr);
    return result;
}

Kind KeyExpression::kind() const { return nodes_[root_].kind; }

bool same_but_letter_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    char closing = 0;  // inside a text constant: the character that ends it
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        if (closing) {
            if (c != b[i]) return false;
            if (c == closing) closing = 0;
            continue;
        }
        if (platform::ascii_upper(c) != platform::ascii_upper(b[i])) return false;
        if (c == '"' || c == '\'') closing = c;
        else if (c == '[') closing = ']';
    }
    return true;
}

std::string_view KeyExpression::character_value(const std::uint8_t* record) {
    const std::size_t n = text_at(root_, record, work_.data());
    return {reinterpret_cast<const char*>(work_.data()), n};
}

double KeyExpression::numeric_value(const std::uint8_t* record) { return number_at(root_, record); }

void KeyExpression::form_key(const std::uint8_t* record, std::uint8_t* key, std::size_t key_length) {
    if (kind() == Kind::Character) {
        const std::size_t n = std::min(text_at(root_, record, work_.data()), key_length);
        std::memcpy(key, work_.data(), n);
        std::memset(key + n, ' ', key_length - n);
        return;
    }
    if (key_length == 8) {  // every numeric key of an index file
        core::put_f64le(key, number_at(root_, record));
        return;
    }
    std::uint8_t number[8];
    core::put_f64le(number, number_at(root_, record));
    std::memset(key, 0, key_length);
    std::memcpy(key, number, std::min<std::size_t>(8, key_length));
}

void KeyExpression::form_keys(const std::uint8_t* records, std::size_t record_length, std::size_t count,
                              std::uint8_t* keys, std::size_t key_length) {
    const Node& root = nodes_[root_];
    if (root.op == Op::NumField && key_length == 8) {  // a numeric field alone, the usual numeric key
        for (std::size_t i = 0; i < count; ++i)
            core::put_f64le(keys + 8 * i, field_number(root, records + i * record_length));
        return;
    }
    for (std::size_t i = 0; i < count; ++i) form_key(records + i * record_length, keys + i * key_length, key_length);
}

core::Value KeyExpression::value_of(int n, const std::uint8_t* record) {
    const Node& node = nodes_[n];
    switch (node.kind) {
        case Kind::Character: {
            const std::size_t length = text_at(n, record, work_.data());
            return core::Value::character(std::string(reinterpret_cast<const char*>(work_.data()), length));
        }
        case Kind::Date: {
            const double julian = number_at(n, record);
            return core::Value::date(std::fabs(julian) < 1e15 ? static_cast<long>(julian) : 0);
        }
        default: return core::Value::num(number_at(n, record), node.width, node.decimals);
    }
}

// Writes the value of a character node at out (which has room for its max_length) and returns
// its length. Operands are worked out in place: a join writes its right operand behind its left.
std::size_t KeyExpression::text_at(int n, const std::uint8_t* record, std::uint8_t* out) const {
    const Node& node = nodes_[n];
    switch (node.op) {
        case Op::CharField:
            std::memcpy(out, record + node.offset, node.length);
            return node.length;
        case Op::Text:
            std::memcpy(out, node.text.data(), node.text.size());
            return node.text.size();
        case Op::Join: {
            const std::size_t a = text_at(node.args[0], record, out);
            return a + text_at(node.args[1], record, out + a);
        }
        case Op::JoinTrimmed: {
            const std::size_t a = text_at(node.args[0], record, out);
            std::size_t kept = a;
            while (kept > 0 && out[kept - 1] == ' ') --kept;
            const std::size_t b = text_at(node.args[1], record, out + a);
            std::memmove(out + kept, out + a, b);
            std::memset(out + kept + b, ' ', a - kept);
            return a + b;
        }
        case Op::Upper:
        case Op::Lower: {
            const std::size_t length = text_at(node.args[0], record, out);
            const bool up = node.op == Op::Upper;
            for (std::size_t i = 0; i < length; ++i) {
                const char c = static_cast<char>(out[i]);
                out[i] = static_cast<std::uint8_t>(up ? platform::ascii_upper(c) : platform::ascii_lower(c));
            }
            return length;
        }
        case Op::Str: {
            const double value = number_at(node.args[0], record);
            const std::size_t width = node.arg_count > 1 ? clamp_count(number_at(node.args[1], record), widest_str) : 10;
            const int decimals = node.arg_count > 2
                ? static_cast<int>(clamp_count(number_at(node.args[2], record), most_str_decimals)) : 0;
            return format_str(value, width, decimals, out);
        }
        case Op::Dtos:
        case Op::Dtoc: {
            core::CalendarDate d;
            if (!calendar_of(number_at(node.args[0], record), d)) {
                std::memcpy(out, node.op == Op::Dtos ? "        " : "  /  /  ", 8);
                return 8;
            }
            if (node.op == Op::Dtoc) {
                std::memcpy(out, core::mm_dd_yy(d).data(), 8);
                return 8;
            }
            char text[16];
            std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
            std::memcpy(out, text, 8);
            return 8;
        }
        case Op::Substr: {
            const std::size_t length = text_at(node.args[0], record, out);
            const std::size_t start = std::max<std::size_t>(clamp_count(number_at(node.args[1], record), length + 1), 1) - 1;
            std::size_t count = length - std::min(start, length);
            if (node.arg_count > 2) count = clamp_count(number_at(node.args[2], record), count);
            std::memmove(out, out + start, count);
            return count;
        }
        case Op::Left:
            return clamp_count(number_at(node.args[1], record), text_at(node.args[0], record, out));
        case Op::Right: {
            const std::size_t length = text_at(node.args[0], record, out);
            const std::size_t count = clamp_count(number_at(node.args[1], record), length);
            std::memmove(out, out + (length - count), count);
            return count;
        }
        case Op::Trim: {
            std::size_t length = text_at(node.args[0], record, out);
            while (length > 0 && out[length - 1] == ' ') --length;
            return length;
        }
        case Op::Ltrim: {
            const std::size_t length = text_at(node.args[0], record, out);
            std::size_t lead = 0;
            while (lead < length && out[lead] == ' ') ++lead;
            std::memmove(out, out + lead, length - lead);
            return length - lead;
        }
        default:
            return 0;  // not a character node; the compiler never asks
    }
}

double KeyExpression::field_number(const Node& field, const std::uint8_t* record) {
    if (field.in_words) {
        const std::int64_t whole = stored_whole_number(record, field.offset, field.length);
        if (whole >= 0) return static_cast<double>(whole);
    }
    return parse_number(record + field.offset, field.length);
}

double KeyExpression::number_at(int n, const std::uint8_t* record) const {
    const Node& node = nodes_[n];
    switch (node.op) {
        case Op::NumField: return field_number(node, record);
        case Op::DateField: return parse_date(record + node.offset, node.length);
        case Op::Number: return node.number;
        case Op::Add: return number_at(node.args[0], record) + number_at(node.args[1], record);
        case Op::Subtract:
        case Op::DateDifference: return number_at(node.args[0], record) - number_at(node.args[1], record);
        case Op::DateAdd: return number_at(node.args[0], record) + std::trunc(number_at(node.args[1], record));
        case Op::DaysAdd: return std::trunc(number_at(node.args[0], record)) + number_at(node.args[1], record);
        case Op::DateSubtract: return number_at(node.args[0], record) - std::trunc(number_at(node.args[1], record));
        default: return 0;  // not a numeric node; the compiler never asks
    }
}

}  // namespace data
