// Command lines as the phone's shell reads them: any text parses or is refused with a message,
// repeatably; text that parses has a command in every pipeline; and any text inside single quotes
// is one literal word, so a desktop that quotes a value gets exactly that value on the phone.
#include "models_fuzz_support.h"
#include "shell/shell_syntax.h"

namespace {

using namespace phonesim::shell;

void checkScript(const Script &script, int depth)
{
    fuzz::check(depth < 1000, "nesting is bounded by the input");
    for (const AndOr &item : script.items) {
        fuzz::check(!item.pipelines.isEmpty(), "a list holds a pipeline");
        fuzz::check(
            item.andThen.size() == item.pipelines.size() - 1, "one operator between pipelines");
        for (const Pipeline &pipeline : item.pipelines) {
            fuzz::check(!pipeline.commands.isEmpty(), "a pipeline holds a command");
            for (const Command &command : pipeline.commands) {
                if (command.body)
                    checkScript(*command.body, depth + 1);
                else
                    fuzz::check(!command.words.isEmpty() || !command.assignments.isEmpty()
                            || !command.redirections.isEmpty(),
                        "a simple command holds something");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const QString text = fuzz::text(data, size);
    const ParseResult parsed = parse(text);
    fuzz::check(parsed.script.has_value() == parsed.error.isEmpty(), "a script or an error");
    fuzz::check(parse(text).error == parsed.error, "parsing is repeatable");
    if (parsed.script)
        checkScript(*parsed.script, 0);

    QString literal = text;
    literal.remove(u'\'');
    const ParseResult quoted = parse(QStringLiteral("echo '") + literal + u'\'');
    fuzz::check(quoted.script.has_value(), "a single-quoted value always parses");
    const Command &echo = quoted.script->items.front().pipelines.front().commands.front();
    fuzz::check(echo.words.size() == 2, "a single-quoted value is one word");
    const Word &word = echo.words.at(1);
    fuzz::check(word.parts.size() == 1 && word.parts.front().quoted
            && word.parts.front().kind == WordPart::Kind::Text
            && word.parts.front().text == literal,
        "a single-quoted value is taken literally");
    return 0;
}
