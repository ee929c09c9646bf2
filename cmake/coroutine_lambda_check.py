#!/usr/bin/env python3
"""Fails when a capturing coroutine lambda is called as a temporary.

    [&]() -> QCoro::Task<void> { co_await ...; }();

The closure ends with the full expression, while the coroutine it started goes on reading its
captures from the closure: a use after free that an unoptimised build hides and an optimised one
crashes on. Name the lambda so it outlives the task, or pass what it needs as parameters.

    coroutine_lambda_check.py <folder>...
"""

import pathlib
import re
import sys

SUFFIXES = {".cpp", ".h", ".hpp", ".cc"}
SKIP_DIRS = {".git", "coroutine_lambda_fixtures"}
COROUTINE_WORD = re.compile(r"\bco_(await|return|yield)\b")
TASK_RETURN = re.compile(r"->\s*(QCoro::)?(Task|AsyncGenerator|Generator)\b")


def blank_comments_and_strings(text):
    """The text with comments, string and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else " " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def matching(text, i, open_c, close_c):
    """Index just past the bracket that closes the one at i, or -1."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j + 1
    return -1


def own_body(body):
    """The body without the bodies of lambdas nested in it."""
    out = []
    i = 0
    for m in re.finditer(r"\]\s*(\([^()]*(\([^()]*\)[^()]*)*\))?\s*(mutable\s*)?(->[^{;]*)?\{", body):
        if m.start() < i:
            continue
        out.append(body[i:m.end() - 1])
        end = matching(body, m.end() - 1, "{", "}")
        if end < 0:
            break
        i = end
    out.append(body[i:])
    return "".join(out)


LAMBDA_START = re.compile(r"\[([^\[\]]*)\]\s*(\()?")


def problems_in(text):
    code = blank_comments_and_strings(text)
    found = []
    for m in LAMBDA_START.finditer(code):
        capture = m.group(1).strip()
        if not capture:
            continue
        # An index or an attribute is no lambda: a lambda's introducer follows an operator,
        # a bracket, a comma or a keyword, never a name or a closing bracket.
        before = code[:m.start()].rstrip()
        if before and (before[-1].isalnum() or before[-1] in "_)]}\"'") and not re.search(r"\b(return|co_return|co_await|throw)$", before):
            continue
        if code.startswith("[[", m.start()) or capture.startswith("["):
            continue
        pos = m.end()
        if m.group(2):
            pos = matching(code, pos - 1, "(", ")")
            if pos < 0:
                continue
        head_end = code.find("{", pos)
        if head_end < 0:
            continue
        head = code[pos:head_end]
        # Between the parameters and the body only specifiers and a return type stand.
        if ";" in head or "=" in head.replace("->", ""):
            continue
        body_end = matching(code, head_end, "{", "}")
        if body_end < 0:
            continue
        is_coroutine = TASK_RETURN.search(head) or COROUTINE_WORD.search(own_body(code[head_end + 1:body_end - 1]))
        if not is_coroutine:
            continue
        rest = code[body_end:].lstrip()
        if rest.startswith("("):
            line = code.count("\n", 0, m.start()) + 1
            found.append(line)
    return found


def main(folders):
    bad = []
    for folder in folders:
        root = pathlib.Path(folder)
        for path in sorted(root.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            if any(part in SKIP_DIRS or part == "build" or part.startswith("build-") for part in path.relative_to(root).parts[:-1]):
                continue
            for line in problems_in(path.read_text(encoding="utf-8", errors="replace")):
                bad.append(f"{path}:{line}")
    for where in bad:
        print(f"{where}: a capturing coroutine lambda called as a temporary: its captures die with "
              "the statement while the coroutine still reads them; name the lambda or pass parameters")
    return 1 if bad else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
