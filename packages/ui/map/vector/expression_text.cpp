/*
 * Reads the operators that yield text, turning each call into a node that is evaluated later. The
 * table filled at the end maps operator names to parsers; one parser may serve two names and tells
 * them apart by call.op. What a node needs is captured by value when it is read, so evaluating it
 * does not touch the JSON.
 */
#include "ui/map/vector/expression_parser.h"

#include <QString>

// Texts: concat, format (its texts only), downcase, upcase; image (its name), and error.

namespace ui::vt::expr {
namespace {

Node concat(const Call& call) {
    const bool format = call.op == "format";
    std::vector<Node> args;
    for (size_t i = 1; i < call.json.size(); ++i) {
        // "format" interleaves texts with option objects; only the texts count here.
        if (format && call.json[i].is_object()) continue;
        // No type is asked of an argument, since toText() turns its value into text at evaluation.
        args.push_back(parse(call.json[i], std::nullopt, call.ctx));
    }
    return combine(
        ExprType::string,
        [fns = functions(args)](const EvalContext& c) {
            std::string out;
            for (const auto& f : fns) out += f(c).toText();
            return StyleValue(out);
        },
        args);
}

Node changeCase(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    Node a = parse(call.json[1], ExprType::string, call.ctx);
    auto f = a.fn;
    const bool up = call.op == "upcase";
    return combine(ExprType::string,
                   [f, up](const EvalContext& c) {
                       // Goes through QString so that letters outside ASCII change case too, as é
                       // to É.
                       const QString text = QString::fromStdString(f(c).string());
                       return StyleValue((up ? text.toUpper() : text.toLower()).toStdString());
                   },
                   {a});
}

Node image(const Call& call) {
    if (call.argc() != 1) fail("Expected 1 argument.");
    return parse(call.json[1], ExprType::string, call.ctx);
}

Node error(const Call& call) {
    if (call.argc() != 1 || !call.json[1].is_string()) fail("Expected a single string argument.");
    const std::string message = call.json[1].get<std::string>();
    // fail() runs at evaluation, so an expression holding this operator can still be read and
    // fails once this node is reached.
    return Node{ExprType::value, [message](const EvalContext&) -> StyleValue { fail(message); }};
}

}  // namespace

void addTextOperators(OperatorTable& table) {
    table["concat"] = concat;
    table["format"] = concat;
    table["downcase"] = changeCase;
    table["upcase"] = changeCase;
    table["image"] = image;
    table["error"] = error;
}

}  // namespace ui::vt::expr
