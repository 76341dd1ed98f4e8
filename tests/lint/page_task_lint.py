#!/usr/bin/env python3
"""A page's work stops with the page: every coroutine of a page is a PageTask (widgets/page_task.h).

A PageTask is never resumed once its page has gone, so its body reads the page and its members after a
co_await without a check. A QCoro::Task is resumed whatever became of the page, and a QPointer check
after each co_await is a habit that was forgotten before. This check reads every .cpp and .h of
src/screens and src/widgets, each file on its own, and reports as FILE:LINE: WHAT:

- a member coroutine of a widget that returns QCoro::Task and runs any statement after its first
  co_await (a co_return of locals aside): it is the page's work and must be a PageTask;
- a coroutine that takes a QPointer (of its page), or checks `if (!self)` / `if (!page)` after a
  co_await: a free coroutine of a page is a PageTask taking its page as its first argument;
- a coroutine lambda that captures `this` or `self`: nothing stops it when its page goes;
- in any coroutine, a PageTask too, a QPointer kept by hand as a guard;
- in any coroutine, a member read or written in the statement of a co_await itself
  (`m_x = co_await ...`, `m_w->set(co_await ...)`): which side is evaluated before the suspension is
  not what a reader sees, and a pointer read before it may be stale after; await into a local first.

The coroutines listed in page_task_legacy.txt, beside this script, are older than the rule and wait
their turn: their findings are allowed. The list only shrinks, and is kept exact: a listed coroutine
that is gone or no longer offends fails the check too, so that its line is removed.

Usage: page_task_lint.py [ROOT] [--legacy FILE] [--all]
  ROOT      the tree to read (default: the repository of this script)
  --legacy  read the list of allowed coroutines from FILE (one FILE:NAME a line) instead of
            page_task_legacy.txt
  --all     print every finding, the listed ones too
"""

import argparse
import os
import re
import sys

FOLDERS = ("src/screens", "src/widgets")

LEGACY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_task_legacy.txt")

# Comments, literals and preprocessor lines become nothing, or one placeholder token for a literal, so
# that a `co_await` inside them is no code. Their newlines stay, so that every token keeps its line.
NOISE_RE = re.compile(
    r"""
    (?=[/#"'uULR \t])  # a cheap first look: most places start none of these
    (?:(?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pp>^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?<![\w'])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'))
    """,
    re.X | re.S | re.M,
)
TOKEN_RE = re.compile(
    r"""\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*|\w+|""|::|->\*?|\.\.\.|&&|\|\||[-+*/%^&|<>=!]=|<<|[^\s\w]"""
)


LOOP_WORDS = {"for", "while", "do"}
CONTROL_WORDS = {"if", "for", "while", "switch", "catch", "return", "co_return", "sizeof", "alignof", "decltype"}
QUALIFIERS = {"const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&"}
TYPE_TOKENS = {"::", "<", ">", ",", "*", "&", "&&", "const", "typename"}
ACCESS_WORDS = {"public", "private", "protected", "signals", "slots", "Q_SIGNALS", "Q_SLOTS"}
HEAD_STOPS = {";", "{", "}", ")"}


# How each angle bracket token moves the depth of template arguments.
ANGLES = {"<": 1, ">": -1, ">>": -2}


def quiet(m):
    newlines = "\n" * m.group().count("\n")
    return newlines if m.lastgroup in ("comment", "pp") else ' "" ' + newlines


def tokenize(source):
    """The tokens of a file, as two lists: their texts and their lines."""
    texts = []
    lines = []
    for number, line in enumerate(NOISE_RE.sub(quiet, source).split("\n"), 1):
        found = TOKEN_RE.findall(line)
        texts.extend(found)
        lines.extend([number] * len(found))
    return texts, lines


class Block:
    """A pair of braces and what they are the body of."""

    __slots__ = ("open", "close", "parent", "kind", "name", "head", "params", "captures", "ret", "static", "klass")

    def __init__(self, open_, parent):
        self.open = open_
        self.close = None
        self.parent = parent
        self.kind = "other"  # function, lambda, class, namespace, loop, other
        self.name = ""
        self.head = open_  # the first token of what the braces belong to
        self.params = (0, 0)  # token range of the parameter list, without its parentheses
        self.captures = (0, 0)  # token range of a lambda's captures
        self.ret = []  # the words of the return type
        self.static = False
        self.klass = None  # the class block a function is defined in


class FileCheck:
    def __init__(self, path, source):
        self.path = path
        self.s, self.ln = tokenize(source)
        self.match = {}
        self.findings = []  # (line, name, what)
        self.pair_brackets()

    def text(self, i):
        return self.s[i] if 0 <= i < len(self.s) else ""

    def pair_brackets(self):
        stacks = {"(": [], "[": [], "{": []}
        closer = {")": "(", "]": "[", "}": "{"}
        for i, tok in enumerate(self.s):
            if tok in stacks:
                stacks[tok].append(i)
            elif tok in closer:
                stack = stacks[closer[tok]]
                if stack:
                    j = stack.pop()
                    self.match[i] = j
                    self.match[j] = i

    # --- what a pair of braces is the body of --------------------------------------------------------

    def skip_back_type(self, k):
        """From k backwards over a type (`QCoro::Task<QList<int>>`): the index before it."""
        depth = 0
        while k >= 0:
            s = self.text(k)
            if s == ">":
                depth += 1
            elif s == ">>":
                depth += 2
            elif s == "<":
                depth -= 1
            elif depth > 0 and s in ("(", ")", "[", "]"):
                pass
            elif not (s in TYPE_TOKENS or re.match(r"\w", s)):
                break
            if depth < 0:
                break
            k -= 1
        return k

    def classify(self, block):
        i = block.open
        # A trailing return type: `) -> QCoro::Task<> {`.
        ret_trailing = []
        k = self.skip_back_type(i - 1)
        if self.text(k) == "->":
            ret_trailing = [self.text(x) for x in range(k + 1, i)]
            k -= 1
        else:
            k = i - 1
        while self.text(k) in QUALIFIERS:
            k -= 1
        closing = self.text(k)
        if closing == "]" and k in self.match:
            return self.make_lambda(block, self.match[k], k, (k, k), ret_trailing)
        if closing == ")" and k in self.match:
            p = self.match[k]
            before = self.text(p - 1)
            if before == "]" and (p - 1) in self.match:
                return self.make_lambda(block, self.match[p - 1], p - 1, (p + 1, k), ret_trailing)
            if before in LOOP_WORDS:
                block.kind = "loop"
                block.head = p - 1
                return
            if before in CONTROL_WORDS or (before == "constexpr" and self.text(p - 2) == "if"):
                return
            if re.match(r"[A-Za-z_~]", before) or before == ">":
                self.make_function(block, p, k, ret_trailing)
            return
        if closing == "do":
            block.kind = "loop"
            block.head = k
            return
        # A class or namespace head: back to the end of the statement before.
        j = i - 1
        while j >= 0 and self.text(j) not in (";", "{", "}"):
            j -= 1
        head = [self.text(x) for x in range(j + 1, i)]
        if "namespace" in head:
            block.kind = "namespace"
        elif ("class" in head or "struct" in head or "union" in head) and "enum" not in head and "(" not in head:
            block.kind = "class"
            kw = max(n for n, s in enumerate(head) if s in ("class", "struct", "union"))
            names = [s for s in head[kw + 1 :] if re.match(r"[A-Za-z_]", s) and s != "final"]
            block.name = names[0] if names else ""

    def make_lambda(self, block, cap_open, cap_close, params, ret):
        block.kind = "lambda"
        block.head = cap_open
        block.captures = (cap_open + 1, cap_close)
        block.params = params
        block.ret = ret

    def make_function(self, block, p, k, ret_trailing):
        block.kind = "function"
        block.params = (p + 1, k)
        # The name: `name`, `Class::name`, `~Class`, `operator()`.
        n = p - 1
        if self.text(n) == ">":  # a template's name with its arguments, rare
            n = self.skip_back_type(n) + 1
        name_end = n
        while self.text(n - 1) in ("::", "~") or (self.text(n) in ("::", "~") and re.match(r"\w", self.text(n - 1))):
            n -= 1
        name = "".join(self.text(x) for x in range(n, name_end + 1))
        before = self.text(n - 1)
        if before in (":", ",") and self.text(n - 2) not in ACCESS_WORDS:
            # An item of a constructor's initialiser list: the constructor is further back.
            block.name = self.constructor_name(n - 1) or name
            return
        block.name = name
        # The return type: back to the end of the statement or label before.
        j = n - 1
        while j >= 0 and self.text(j) not in HEAD_STOPS and not (
            self.text(j) == ":" and self.text(j - 1) in ACCESS_WORDS
        ):
            j -= 1
        head = [self.text(x) for x in range(j + 1, n)]
        block.head = j + 1
        block.static = "static" in head
        block.ret = ret_trailing if ret_trailing and "auto" in head else head

    def constructor_name(self, colon):
        i = colon
        while self.text(i) == ",":
            k = i - 1
            if self.text(k) in (")", "}") and k in self.match:
                k = self.match[k] - 1
            while re.match(r"\w", self.text(k)) or self.text(k) == "::":
                k -= 1
            i = k
        if self.text(i) == ":" and self.text(i - 1) == ")" and (i - 1) in self.match:
            p = self.match[i - 1]
            n = p - 1
            while self.text(n - 1) == "::" or self.text(n - 1) == "~":
                n -= 2 if self.text(n - 1) == "::" else 1
            return "".join(self.text(x) for x in range(n, p))
        return None

    def build_blocks(self):
        blocks = []
        stack = []
        self.owner_of = {}
        for i, tok in enumerate(self.s):
            if tok == "{":
                block = Block(i, stack[-1] if stack else None)
                self.classify(block)
                blocks.append(block)
                stack.append(block)
            elif tok == "}":
                if stack:
                    stack.pop().close = i
            elif tok == "co_await" and self.text(i - 1) != "operator":
                owner = next((b for b in reversed(stack) if b.kind in ("function", "lambda")), None)
                if owner is not None:
                    self.owner_of.setdefault(owner, []).append(i)
        for block in blocks:
            if block.close is None:
                block.close = len(self.s)
            if block.kind == "function":
                outer = block.parent
                while outer is not None and outer.kind not in ("class", "function", "lambda"):
                    outer = outer.parent
                block.klass = outer if outer is not None and outer.kind == "class" else None
        return blocks

    # --- the checks -----------------------------------------------------------------------------------

    def display_name(self, block):
        if block.kind == "lambda":
            outer = block.parent
            while outer is not None and outer.kind != "function":
                outer = outer.parent
            return (self.display_name(outer) if outer is not None else "") + "/lambda"
        if block.klass is not None and "::" not in block.name:
            return block.klass.name + "::" + block.name
        return block.name

    def statement_end(self, i):
        """The last token of the full expression that holds token i: its `;`, or the `)` of a condition."""
        depth = 0
        j = i + 1
        while j < len(self.s):
            s = self.text(j)
            if s in ("(", "[", "{"):
                depth += 1
            elif s in (")", "]", "}"):
                if depth == 0:
                    return j
                depth -= 1
            elif s == ";" and depth == 0:
                return j
            j += 1
        return len(self.s) - 1

    def statement_start(self, i, floor):
        """The first token of the statement that holds token i, no further back than `floor`."""
        depth = 0
        j = i - 1
        while j > floor:
            s = self.text(j)
            if s in (")", "]"):
                depth += 1
            elif s in ("(", "["):
                if depth > 0:
                    depth -= 1
            elif s in (";", "{", "}") and depth == 0:
                break
            j -= 1
        return j + 1

    def operand_end(self, i):
        """The last token of a co_await's operand (a postfix expression) that starts at token i."""
        j = i
        n = len(self.s)
        while j < n:
            s = self.text(j)
            if s in ("(", "[", "{") and j in self.match:
                j = self.match[j] + 1
            elif re.match(r"\w", s) or s in ('""', "::", ".", "->") or (j == i and s in ("!", "*", "&")):
                j += 1
                if s == "<" or (re.match(r"\w", s) and self.text(j) == "<"):
                    k = self.template_end(j)
                    if k is not None:
                        j = k + 1
            else:
                break
        return j - 1

    def template_end(self, lt):
        depth = 0
        for j in range(lt, min(lt + 64, len(self.s))):
            s = self.text(j)
            if s in ANGLES:
                depth += ANGLES[s]
            elif s in (";", "{", "}", "(", ")", "&&", "||"):
                return None
            if depth <= 0:
                return j
        return None

    def touches_member(self, lo, hi):
        """The first token in [lo, hi] that reads a member of the object (m_x, this->x, self->x)."""
        for j in range(lo, hi + 1):
            s = self.text(j)
            if s in ("this", "self") and self.text(j + 1) == "->":
                return j
            if s.startswith("m_") and self.text(j - 1) not in (".", "->"):
                return j
        return None

    def loop_around(self, block, i):
        """The outermost loop inside `block` that holds token i, or None."""
        found = None
        for b in self.blocks_at(i):
            if b is block:
                break
            if b.kind == "loop":
                found = b
        return found

    def blocks_at(self, i):
        return [b for b in sorted(self.inner_of(i), key=lambda b: -b.open)]

    def inner_of(self, i):
        return [b for b in self.all_blocks if b.open < i < b.close]

    def after_first_await(self, block, awaits):
        """Token ranges of the body that run after the first co_await has resumed."""
        first = awaits[0]
        end = self.statement_end(first)
        ranges = [(end + 1, block.close - 1)]
        loop = self.loop_around(block, first)
        if loop is not None:
            ranges.append((loop.head, first - 1))
            ranges.append((first + 1, end))
        return ranges

    def first_statement(self, ranges):
        """The first token in the ranges that is a statement other than braces or a clean co_return."""
        for lo, hi in ranges:
            j = lo
            while j <= hi:
                s = self.text(j)
                if s in ("{", "}", ";", "else", "try"):
                    j += 1
                    continue
                if s == "co_return":
                    end = self.statement_end(j)
                    if not self.touches_object(j + 1, end):
                        j = end + 1
                        continue
                if s == "catch" and self.text(j + 1) == "(" and (j + 1) in self.match:
                    j = self.match[j + 1] + 1
                    continue
                return j
        return None

    def touches_object(self, lo, hi):
        for j in range(lo, hi + 1):
            s = self.text(j)
            if s in ("this", "self", "emit", "Q_EMIT") or (s.startswith("m_") and self.text(j - 1) not in (".", "->")):
                return True
            # An unqualified call may be one of the object's own methods.
            if self.text(j + 1) == "(" and re.match(r"[a-z_]\w*$", s) and self.text(j - 1) not in (".", "->", "::"):
                if s not in ("co_await", "sizeof", "static_cast", "const_cast", "reinterpret_cast"):
                    return True
        return False

    def check(self, classes):
        self.all_blocks = self.build_blocks()
        for block, awaits in self.owner_of.items():
            self.check_coroutine(block, sorted(awaits), classes)
        return self.findings

    def add(self, line, block, what):
        self.findings.append((line, self.display_name(block), what))

    def check_coroutine(self, block, awaits, classes):
        name = self.display_name(block)
        ret = block.ret
        page_task = "PageTask" in ret
        lo, hi = block.params
        params = [self.text(x) for x in range(lo, hi)]
        member = block.kind == "function" and not block.static and (block.klass is not None or "::" in block.name)
        if member and block.klass is None:
            owner_class = block.name.split("::")[-2]
        elif member:
            owner_class = block.klass.name
        else:
            owner_class = None
        after = self.after_first_await(block, awaits)
        head_line = self.ln[block.head] if block.kind == "lambda" else self.ln[block.params[0] - 1]

        if member and not page_task and is_widget(owner_class, classes):
            first = self.first_statement(after)
            if first is not None:
                self.add(
                    head_line,
                    block,
                    f"{name} returns a QCoro::Task and runs on after a co_await (line {self.ln[first]}): "
                    "a page's coroutine is a PageTask<>",
                )
        for j in range(lo, hi):
            if self.s[j] == "QPointer" and self.guards_widget(j, classes):
                self.add(
                    self.ln[j],
                    block,
                    f"{name} takes a QPointer of its page: a page's coroutine is a PageTask<> that takes its page first",
                )
                break
        if block.kind == "lambda":
            cl, ch = block.captures
            caps = [self.s[x] for x in range(cl, ch)]
            implicit = caps[:1] in (["="], ["&"]) and caps[1:2] in ([], [","]) and self.uses_object(block)
            if "this" in caps or "self" in caps or implicit:
                what = "self" if "self" in caps else "this"
                self.add(
                    head_line,
                    block,
                    f"{name}: a coroutine lambda captures {what}, and runs on when the page has gone: "
                    "make it a PageTask<> member, or a PageTask<> taking its page first",
                )
        # Hand guards, in any coroutine: a QPointer declared in the body, `if (!self)` after a co_await.
        for j in range(block.open + 1, block.close):
            if (
                self.s[j] == "QPointer"
                and self.text(j - 1) in (";", "{", "}", "const", ")", "=")
                and self.guards_widget(j, classes)
                and self.in_own_body(block, j)
            ):
                self.add(self.ln[j], block, f"{name} guards its page by hand with a QPointer: a PageTask<> needs none")
        for lo2, hi2 in after:
            for j in range(lo2, hi2 + 1):
                if self.is_self_check(j) and self.in_own_body(block, j):
                    self.add(
                        self.ln[j],
                        block,
                        f"{name} checks by hand that its page still stands after a co_await: "
                        "a page's coroutine is a PageTask<>, which stops with its page",
                    )
        # A member in the statement of a co_await.
        for a in awaits:
            start = self.statement_start(a, block.open)
            end = self.statement_end(a)
            if self.text(end) == ")" and self.text(start) in CONTROL_WORDS and self.text(start + 1) == "(":
                start += 2
            hit = self.touches_member(start, a - 1)
            if hit is None:
                hit = self.touches_member(self.operand_end(a + 1) + 1, end - 1)
            if hit is not None:
                self.add(
                    self.ln[a],
                    block,
                    f"{name} uses {self.text(hit)} in the statement of a co_await, where the order of its read "
                    "or write against the resume is not what it seems: await into a local first",
                )

    def guards_widget(self, j, classes):
        """Whether the QPointer at token j points to a widget (or to a type this check cannot tell)."""
        if self.text(j + 1) != "<":
            return True
        end = self.template_end(j + 1)
        if end is None:
            return True
        return is_widget(self.text(end - 1), classes)

    def uses_object(self, block):
        return any(s == "this" or s.startswith("m_") for s in self.s[block.open + 1 : block.close])

    def is_self_check(self, j):
        """Whether token j tests a pointer to the page (`!self`, `if (page)`, `self.isNull()`)."""
        s = self.text(j)
        if s not in ("self", "page"):
            return False
        before, after = self.text(j - 1), self.text(j + 1)
        if before == "!" and after in (")", "||", "&&"):
            return True
        if before == "(" and self.text(j - 2) == "if" and after in (")", "||", "&&"):
            return True
        return after == "." and self.text(j + 2) == "isNull"

    def in_own_body(self, block, j):
        """Whether token j belongs to `block` itself, not to a coroutine lambda inside it."""
        for b in self.inner_of(j):
            if b is not block and b.open > block.open and b in self.owner_of:
                return False
        return True


def base_names(tokens):
    names = []
    depth = 0
    current = []
    for s in tokens + [","]:
        if s in ANGLES:
            depth += ANGLES[s]
        elif s == "," and depth == 0:
            words = [w for w in current if re.match(r"[A-Za-z_]", w) and w not in ("public", "private", "protected", "virtual")]
            if words:
                names.append(words[-1])
            current = []
        elif depth == 0 and s != "::":
            current.append(s)
    return names


NON_WIDGETS = {"QObject", "QAbstractItemModel", "QAbstractListModel", "QAbstractTableModel",
               "QSortFilterProxyModel", "QStyledItemDelegate", "QAbstractItemDelegate", "QItemDelegate",
               "QSyntaxHighlighter", "QValidator", "QRunnable", "QThread", "QTimer", "QEvent"}


def is_widget(name, classes, seen=frozenset()):
    """Whether a class is a widget, as far as the tree tells: a class unknown here counts as one, and so
    does a name that two classes share (in two namespaces) when either is one."""
    if name is None or name in seen:
        return True
    if name in NON_WIDGETS:
        return False
    if name not in classes:
        return True
    return any(any(is_widget(b, classes, seen | {name}) for b in bases) for bases in classes[name])


CLASS_RE = re.compile(r"\b(?:class|struct)\s+(?:[A-Z][A-Z0-9_]*\s+)?(\w+)(?!\s*::)\s*(?:final\s*)?(?::(?!:)\s*([^{;]*))?\{")


def collect_classes(paths):
    """Every class of src/ with its bases, read before the checks so that a page's base defined in
    another file is known: name -> the base lists of each class of that name."""
    classes = {}
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            source = f.read()
        for m in CLASS_RE.finditer(source):
            bases = base_names(re.findall(r"::|>>|[<>,]|\w+", m.group(2) or ""))
            classes.setdefault(m.group(1), []).append(bases)
    return classes


def read_legacy(path):
    with open(path or LEGACY, encoding="utf-8") as f:
        text = f.read()
    return {line.strip() for line in text.splitlines() if line.strip() and not line.startswith("#")}


def source_files(root):
    found = []
    for folder in FOLDERS:
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith((".cpp", ".h")):
                    found.append(os.path.join(dirpath, name))
    return found


def all_sources(root):
    """Every header and source of src/: a page's base may be declared anywhere in it."""
    found = []
    for dirpath, _, filenames in os.walk(os.path.join(root, "src")):
        found.extend(os.path.join(dirpath, n) for n in filenames if n.endswith((".cpp", ".h")))
    return found


def lint(root, legacy_path=None, show_all=False):
    """Checks the tree at root: (exit code, the lines to print)."""
    classes = collect_classes(all_sources(root))
    findings = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            source = f.read()
        if "co_await" not in source:
            continue
        rel = os.path.relpath(path, root)
        for line, name, what in FileCheck(rel, source).check(classes):
            findings.append((rel, line, name, what))
    findings.sort()
    legacy = read_legacy(legacy_path)
    offending = {f"{rel}:{name}" for rel, _, name, _ in findings}
    new = [f for f in findings if f"{f[0]}:{f[2]}" not in legacy]
    out = [f"{rel}:{line}: {what}" for rel, line, _, what in (findings if show_all else new)]
    stale = sorted(legacy - offending)
    out += [f"{entry}: listed as an older coroutine, but it no longer offends or is gone: take it off the list" for entry in stale]
    if new or stale:
        out.append(f"{len(new)} finding(s) not listed, {len(stale)} listed coroutine(s) to take off the list")
        return 1, out
    allowed = len(findings) - len(new)
    out.append(f"no page coroutine offends but the {len(legacy)} older ones listed ({allowed} finding(s) in them)")
    return 0, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--legacy")
    parser.add_argument("--all", action="store_true")
    args = parser.parse_args()
    code, out = lint(os.path.abspath(args.root), args.legacy, args.all)
    print("\n".join(out))
    return code


if __name__ == "__main__":
    sys.exit(main())
