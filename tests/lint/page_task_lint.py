#!/usr/bin/env python3
"""A page's work stops with the page: every coroutine of a page is a PageTask (widgets/page_task.h), and
nothing of a page is handed to the work it awaits.

A PageTask is never resumed once its page has gone, so its body reads the page and its members after a
co_await without a check. A QCoro::Task is resumed whatever became of the page, and a QPointer check
after each co_await is a habit that was forgotten before. What a page awaits goes on when the page has
gone, so it takes values, the client, and state shared through a shared_ptr: never the page, a page
member, or `this` of an object the page owns. This check reports as FILE:LINE: WHAT.

It reads every .cpp and .h of src/screens and src/widgets, each file on its own (but what the coroutines
of all src do with what they are given, read first), for:

- a member coroutine of a widget that returns QCoro::Task and runs any statement after its first
  co_await (a co_return of locals aside): it is the page's work and must be a PageTask;
- a coroutine that takes a QPointer (of its page), or checks `if (!self)` / `if (!page)` after a
  co_await: a free coroutine of a page is a PageTask taking its page as its first argument;
- a coroutine other than a PageTask (free, a template or not, static, of an object, or a lambda) that
  takes a widget by raw pointer or reference and uses it after its first co_await;
- a call that hands the page (`this`, a page member or a local that is a widget) to a function template
  whose type parameter is left free, where the template uses it after its first co_await;
- a coroutine other than a PageTask that takes, or a coroutine lambda that captures by name, an object
  holding a widget by raw pointer or reference (a struct with a page member), and uses that member after
  its first co_await; and a coroutine of a class other than a widget that uses its own data member
  holding a widget so after its first co_await: nothing stops either when the page goes;
- a call in a widget's function that hands one of the page's own members (not a reference the page was
  given) by reference (`m_x`) or by pointer (`&m_x`) to a coroutine other than a PageTask that uses that
  parameter after its first co_await: it reads or writes the member after the page may have freed it.
  The coroutine is found by its name and its count of arguments, anywhere in src;
- a coroutine lambda that captures `this` or `self`, or captures a widget by raw pointer or reference
  (`this` under another name, a page's pointer, a page member that is a widget; by name or through a
  default capture) and uses it after its first co_await: nothing stops it when its page goes;
- in any coroutine, a PageTask too, a QPointer kept by hand as a guard;
- in any coroutine, a member read or written in the statement of a co_await itself
  (`m_x = co_await ...`, `m_w->set(co_await ...)`): which side is evaluated before the suspension is
  not what a reader sees, and a pointer read before it may be stale after; await into a local first.

It reads every .cpp and .h of src, the layers below the widgets too, for:

- a coroutine of an object a page owns that uses its object (`this`, an `m_` member) after its first
  co_await, or a coroutine lambda in such an object's function that captures `this`. An object a page
  owns is one of a class that is no widget and that a widget class holds in a data member by value or
  through an owning holder (std::optional, std::unique_ptr, std::shared_ptr, QScopedPointer,
  QSharedPointer, a container of them), a class derived from one of those, or a class that such an
  object holds so in turn; a raw pointer or a reference held is not owned. Such a coroutine is `this`
  of an object that dies with its page;
- a co_await whose coroutine's head cannot be read: code outside any function this check sees, or a
  function without a return type, as a head carried by a macro leaves it. A macro defined in the file
  or in a header of src is expanded first, so a head it carries is checked as written out.

A type counts as a widget for the parameters and captures when it is one of Qt's widgets or a class of
src derived from one; a template's type parameter when its template requires it to derive from one.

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

# The folders of the page rules; every file of src is read for the coroutines of objects a page owns.
PAGE_FOLDERS = ("src/screens", "src/widgets")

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


DEFINE_RE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)(\([^)]*\))?((?:\\\n|[^\n])*)", re.M)


def macros_of(source):
    """The macros a source defines: name -> (its parameters, or None for an object-like one; its tokens)."""
    found = {}
    for m in DEFINE_RE.finditer(source):
        # A lead that no preprocessor line starts with, so that a body of `#x` stays.
        body = NOISE_RE.sub(quiet, "@" + m.group(3).replace("\\\n", " "))
        tokens = []
        for t in TOKEN_RE.findall(body)[1:]:
            if t == "#" and tokens[-1:] == ["#"]:
                tokens[-1] = "##"
            else:
                tokens.append(t)
        params = None
        if m.group(2) is not None:
            params = [p.strip() for p in m.group(2)[1:-1].split(",") if p.strip()]
        found[m.group(1)] = (params, tokens)
    return found


def expand(texts, lines, macros, depth=0):
    """The tokens with every macro of `macros` expanded, each expansion on the line of its name."""
    if not macros or depth > 8:
        return texts, lines
    out_t, out_l = [], []
    i = 0
    n = len(texts)
    expanded = False
    while i < n:
        tok = texts[i]
        macro = macros.get(tok)
        if macro is None or (macro[0] is not None and (i + 1 >= n or texts[i + 1] != "(")):
            out_t.append(tok)
            out_l.append(lines[i])
            i += 1
            continue
        params, body = macro
        end = i
        if params is not None:
            args, current, level, j = [], [], 0, i + 2
            while j < n:
                t = texts[j]
                if t in ("(", "[", "{"):
                    level += 1
                elif t in (")", "]", "}"):
                    if level == 0:
                        break
                    level -= 1
                if t == "," and level == 0:
                    args.append(current)
                    current = []
                else:
                    current.append(t)
                j += 1
            args.append(current)
            end = j
            bound = dict(zip(params, args))
            result = []
            for k, t in enumerate(body):
                if t == "#" and k + 1 < len(body) and body[k + 1] in bound:
                    continue
                if k > 0 and body[k - 1] == "#" and t in bound:
                    result.append('""')
                else:
                    result.extend(bound.get(t, [t]))
        else:
            result = list(body)
        while "##" in result:  # token pasting, as far as this check needs it
            k = result.index("##")
            result[k - 1 : k + 2] = [result[k - 1] + result[k + 1]] if 0 < k < len(result) - 1 else []
        out_t.extend(result)
        out_l.extend([lines[i]] * len(result))
        expanded = True
        i = end + 1
    if expanded:
        return expand(out_t, out_l, macros, depth + 1)
    return out_t, out_l


def tokenize(source, macros=None, quieted=None):
    """The tokens of a file, as two lists: their texts and their lines, with the macros expanded.
    `quieted` is the source already without its comments, literals and directives, when at hand."""
    texts = []
    lines = []
    for number, line in enumerate((quieted if quieted is not None else NOISE_RE.sub(quiet, source)).split("\n"), 1):
        found = TOKEN_RE.findall(line)
        texts.extend(found)
        lines.extend([number] * len(found))
    return expand(texts, lines, macros or {})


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
    def __init__(self, path, source, tree, page_area=True, quieted=None):
        self.path = path
        self.tree = tree
        self.page_area = page_area  # the page rules hold here; elsewhere only those of owned objects
        macros = dict(tree.macros)
        macros.update(macros_of(source))
        self.s, self.ln = tokenize(source, macros, quieted)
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
        self.headless = []  # co_awaits in no function this check can read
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
                else:
                    self.headless.append(i)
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

    def prepare(self):
        if not hasattr(self, "all_blocks"):
            self.all_blocks = self.build_blocks()
        return self

    def check(self):
        self.prepare()
        for i in self.headless[:1]:
            self.findings.append(
                (
                    self.ln[i],
                    "",
                    "a co_await outside any function this check can read (a head carried by a macro?): "
                    "write the coroutine's head out",
                )
            )
        for block, awaits in self.owner_of.items():
            self.check_coroutine(block, sorted(awaits))
        if self.page_area:
            self.check_calls()
        return self.findings

    def add(self, line, block, what):
        self.findings.append((line, self.display_name(block), what))

    def enclosing_function(self, block):
        outer = block.parent
        while outer is not None and outer.kind != "function":
            outer = outer.parent
        return outer

    def class_of(self, block):
        """The class a member function belongs to (by name), or None for a free or static function."""
        if block is None or block.kind != "function" or block.static:
            return None
        if block.klass is not None:
            return block.klass.name
        if "::" in block.name:
            return block.name.split("::")[-2]
        return None

    def check_coroutine(self, block, awaits):
        tree = self.tree
        classes = tree.classes
        name = self.display_name(block)
        page_task = "PageTask" in block.ret
        lo, hi = block.params
        owner_class = self.class_of(block)
        member = owner_class is not None
        after = self.after_first_await(block, awaits)
        head_line = self.ln[block.head] if block.kind == "lambda" else self.ln[block.params[0] - 1]

        if block.kind == "function" and not any(re.match(r"[A-Za-z_]", w) for w in block.ret):
            self.add(
                head_line,
                block,
                f"{name} has a co_await but no return type this check can read (a head carried by a macro?): "
                "write the coroutine's head out",
            )
            return

        # A coroutine of an object a page owns, wherever it is defined.
        # (In the page folders, a class this check cannot tell from a widget is held to the page rules.)
        held_by_page = owner_class in tree.owned and not (self.page_area and is_widget(owner_class, classes))
        if member and not page_task and held_by_page:
            hit = self.first_object_use(block, after)
            if hit is not None:
                self.add(
                    head_line,
                    block,
                    f"{name} is a coroutine of an object a page owns ({tree.owned[owner_class][0]}) and uses "
                    f"{self.text(hit)} after a co_await (line {self.ln[hit]}), when the page may have freed it: "
                    "a service a page awaits takes values, the client and state shared through a shared_ptr",
                )
        if block.kind == "lambda" and not self.page_area:
            outer = self.enclosing_function(block)
            outer_class = self.class_of(outer)
            if outer_class in tree.owned and self.captures_this(block):
                self.add(
                    head_line,
                    block,
                    f"{name}: a coroutine lambda captures this of an object a page owns "
                    f"({tree.owned[outer_class][0]}): a service a page awaits takes values, the client and state "
                    "shared through a shared_ptr",
                )
        if not self.page_area:
            return

        widget_member = False
        if member and not page_task and is_widget(owner_class, classes):
            first = self.first_statement(after)
            if first is not None:
                widget_member = True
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
        # A page taken by raw pointer or reference. A PageTask stops with the page of its first
        # parameter, and the other widgets it takes are that page's own or around it (its window's
        # navigator); any other coroutine goes on after the page has gone.
        if not widget_member and not page_task:
            templates = self.template_widgets(block)
            for pname, ptype in self.parameters(lo, hi):
                if self.holds_widget(ptype, templates):
                    hit = self.use_after(block, pname, after, awaits)
                    if hit is not None:
                        self.add(
                            self.ln[hit],
                            block,
                            f"{name} takes the page ({pname}) by raw pointer or reference and uses it after a "
                            "co_await, when it may have gone: a page's coroutine is a PageTask<> taking its page "
                            "first, and a service a page awaits takes values, the client and state shared through "
                            "a shared_ptr",
                        )
                    continue
                # A struct (or any object) that holds the page by raw pointer or reference.
                held = self.page_members_of(ptype)
                hit = self.member_use_after(block, pname, held, after, awaits)
                if hit is not None:
                    self.add(
                        self.ln[hit],
                        block,
                        f"{name} takes {pname}, which holds the page ({self.text(hit + 2)}) by raw pointer or "
                        "reference, and uses it after a co_await, when the page may have gone: hand a coroutine "
                        "values, the client and state shared through a shared_ptr, never what holds the page",
                    )
        # An object that holds the page by raw pointer or reference and is no page's own (nothing stops
        # its coroutines when the page goes).
        if member and not page_task and not is_widget(owner_class, classes):
            held = {
                m for m, t in tree.members.get(owner_class, {}).items() if self.holds_widget(t)
            } - {pname for pname, _ in self.parameters(lo, hi)}
            hit = self.own_member_use_after(block, held, after)
            if hit is not None:
                self.add(
                    self.ln[hit],
                    block,
                    f"{name} is a coroutine of an object that holds the page ({self.text(hit)}) by raw pointer or "
                    "reference, and uses it after a co_await, when the page may have gone: such an object holds "
                    "values, the client and state shared through a shared_ptr, and its page's work is a PageTask<>",
                )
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
            else:
                captured = self.page_captures(block)
                if caps[:1] in (["="], ["&"]):
                    captured += self.implicit_page_captures(block, after)
                for cname, held in captured:
                    hit = self.use_after(block, cname, after, awaits)
                    if hit is not None:
                        self.add(
                            self.ln[hit],
                            block,
                            f"{name}: a coroutine lambda captures {held} as {cname} and uses it after a co_await, "
                            "when the page may have gone: make it a PageTask<> taking its page first",
                        )
                for cname, members in self.holder_captures(block):
                    hit = self.member_use_after(block, cname, members, after, awaits)
                    if hit is not None:
                        self.add(
                            self.ln[hit],
                            block,
                            f"{name}: a coroutine lambda captures {cname}, which holds the page "
                            f"({self.text(hit + 2)}) by raw pointer or reference, and uses it after a co_await, "
                            "when the page may have gone: make it a PageTask<> taking its page first",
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

    # --- what a coroutine holds of a page ------------------------------------------------------------

    def parameters(self, lo, hi):
        """The parameters in the token range [lo, hi): (name, type tokens) each, defaults left out."""
        out = []
        current = []
        depth = 0
        for j in range(lo, hi + 1):
            s = self.text(j) if j < hi else ","
            if s in ANGLES or s in ("(", "[", "{"):
                depth += ANGLES.get(s, 1)
            elif s in (")", "]", "}"):
                depth -= 1
            if s == "," and depth <= 0:
                if "=" in current:
                    current = current[: current.index("=")]
                words = [k for k, w in enumerate(current) if re.match(r"[A-Za-z_]\w*$", w)]
                if len(words) >= 2:
                    out.append((current[words[-1]], current[: words[-1]]))
                current = []
                depth = 0
            else:
                current.append(s)
        return out

    def holds_widget(self, type_tokens, templates=frozenset()):
        """Whether a declared type is a widget by raw pointer or reference (`Screen *`, `QWidget &`); a
        type inside a template's arguments (`std::function<void(QWidget *)>`) is not."""
        depth = 0
        for k, t in enumerate(type_tokens):
            if t in ANGLES:
                depth += ANGLES[t]
            elif depth == 0 and is_pointer_at(type_tokens, k):
                if t in templates or is_known_widget(t, self.tree.classes):
                    return True
        return False

    def template_heads(self, block):
        """Each `template <...>` before the function's parameters: its tokens and where its `>` is."""
        k = block.head
        while k < block.params[0]:
            if self.text(k) == "template" and self.text(k + 1) == "<":
                end = self.template_end(k + 1)
                if end is None:
                    return
                yield [self.text(x) for x in range(k + 2, end)], end
                k = end
            k += 1

    @staticmethod
    def type_names(params):
        """The names a template's parameters give their types."""
        return [params[x + 1] for x in range(len(params) - 1) if params[x] in ("typename", "class")]

    def template_widgets(self, block):
        """The type parameters of a function template that its template requires to be widgets."""
        found = set()
        for params, end in self.template_heads(block):
            constraint = [self.text(x) for x in range(end + 1, block.params[0])]
            constraint += [self.text(x) for x in range(block.params[1] + 1, block.open)]
            found.update(n for n in self.type_names(params) if self.constrained_to_widget(n, params + constraint))
        return found

    def constrained_to_widget(self, name, tokens):
        """Whether `std::derived_from<name, W>` or `std::is_base_of_v<W, name>` with a widget W is among
        the tokens."""
        for k in range(len(tokens) - 4):
            if tokens[k] in ("derived_from", "is_base_of_v", "is_base_of", "is_convertible_v") and tokens[k + 1] == "<":
                args = tokens[k + 2 : k + 6]
                if name in args and any(is_known_widget(a, self.tree.classes) for a in args if a != name):
                    return True
        return False

    def page_captures(self, block):
        """What a lambda captures that is a widget by raw pointer or reference: (name, what it is)."""
        cl, ch = block.captures
        items = []
        current = []
        depth = 0
        for j in range(cl, ch + 1):
            s = self.text(j) if j < ch else ","
            if s in ("(", "[", "{"):
                depth += 1
            elif s in (")", "]", "}"):
                depth -= 1
            if s == "," and depth == 0:
                items.append(current)
                current = []
            else:
                current.append(s)
        outer = self.enclosing_function(block)
        found = []
        for item in items:
            words = [w for w in item if w not in ("&", "=")]
            if not words:
                continue
            if "=" in item:
                name = item[item.index("=") - 1]
                init = item[item.index("=") + 1 :]
            else:
                name = words[-1]
                init = [name]
            held = self.page_value(init, block, outer)
            if held is not None:
                found.append((name, held))
        return found

    def holder_captures(self, block):
        """What a lambda captures by name that holds the page by raw pointer or reference (a struct with
        such a member): (name, those members) each."""
        cl, ch = block.captures
        outer = self.enclosing_function(block)
        found = []
        items, current, depth = [], [], 0
        for j in range(cl, ch + 1):
            s = self.text(j) if j < ch else ","
            if s in ("(", "[", "{"):
                depth += 1
            elif s in (")", "]", "}"):
                depth -= 1
            if s == "," and depth == 0:
                items.append(current)
                current = []
            else:
                current.append(s)
        for item in items:
            if "=" in item:
                name, init = item[item.index("=") - 1], [t for t in item[item.index("=") + 1 :] if t not in ("&", "*")]
            else:
                words = [w for w in item if w not in ("&", "=")]
                name, init = (words[-1], words[-1:]) if words else (None, [])
            if name in (None, "this", "self") or len(init) != 1 or outer is None:
                continue
            declared = self.declaration_of(init[0], block.head, outer)
            members = self.page_members_of(declared[0]) if declared is not None else set()
            if members:
                found.append((name, members))
        return found

    def implicit_page_captures(self, block, after):
        """What a lambda with a default capture (`[=]`, `[&]`) takes of the page without naming it: the
        locals and parameters around it that hold a widget raw and that it uses after its first
        co_await."""
        outer = self.enclosing_function(block)
        names = []
        for lo, hi in after:
            for j in range(lo, hi + 1):
                s = self.text(j)
                if re.match(r"[A-Za-z_]\w*$", s) and self.text(j - 1) not in (".", "->", "::") and s not in names:
                    names.append(s)
        found = []
        for name in names:
            if name in ("this", "self") or name.startswith("m_"):
                continue
            held = self.page_value([name], block, outer)
            if held is not None:
                found.append((name, held))
        return found

    def page_value(self, init, block, outer, at=None):
        """What an expression is when it is a page's widget held raw (`this`, a page member that is a
        widget, a local or parameter declared as one), or None. Its locals are looked for before `at`
        (by default, the lambda `block` it is captured by)."""
        init = [t for t in init if t not in ("&", "*")]
        if init == ["this"]:
            return "this"
        if len(init) != 1:
            return None
        name = init[0]
        if name.startswith("m_"):
            klass = self.class_of(outer) if outer is not None else None
            type_tokens = self.tree.members.get(klass, {}).get(name)
            if type_tokens is not None and self.holds_widget(type_tokens):
                return "the page member " + name
            return None
        declared = self.declaration_of(name, block.head if at is None else at, outer)
        if declared is None:
            return None
        type_tokens, value = declared
        if [t for t in value if t not in ("&", "*")] == ["this"]:
            return "this"
        if self.holds_widget(type_tokens):
            return "a page's widget"
        if "auto" in type_tokens and ("*" in type_tokens or "&" in type_tokens):
            for k, t in enumerate(value):
                if t == "new" and is_known_widget(self.text_of(value, k + 1), self.tree.classes):
                    return "a page's widget"
                cast = t.endswith("_cast") and is_pointer_at(value, k + 2)
                if cast and is_known_widget(value[k + 2], self.tree.classes):
                    return "a page's widget"
        return None

    def declaration_of(self, name, at, outer):
        """The type and the initial value of the local or parameter `name` seen from token `at`: the
        nearest declaration before it in the functions around it. (type tokens, value tokens) or None."""
        fn = outer
        while fn is not None:
            # Its locals before that place, then its parameters.
            j = at - 1
            while j > fn.open:
                if self.text(j) == name and self.text(j + 1) in ("=", "{", "(", ";") and self.text(j - 1) not in (
                    ".",
                    "->",
                    "::",
                ):
                    start = self.statement_start(j, fn.open)
                    type_tokens = [self.text(x) for x in range(start, j)]
                    if type_tokens and re.match(r"[A-Za-z_]", type_tokens[0]) and type_tokens[0] not in CONTROL_WORDS:
                        end = self.statement_end(j)
                        return type_tokens, [self.text(x) for x in range(j + 2, end)]
                j -= 1
            for pname, ptype in self.parameters(*fn.params):
                if pname == name:
                    return ptype, []
            fn = self.enclosing_function(fn) if fn.kind == "lambda" else None
        return None

    def page_members_of(self, type_tokens):
        """The data members that hold a widget by raw pointer or reference, of the classes a declared type
        names outside any template's arguments (`const RateRequest &` names RateRequest)."""
        found = set()
        depth = 0
        for t in type_tokens:
            if t in ANGLES:
                depth += ANGLES[t]
            elif depth == 0 and re.match(r"[A-Za-z_]\w*$", t) and t not in QT_WIDGETS:
                for member, member_type in self.tree.members.get(t, {}).items():
                    if self.holds_widget(member_type):
                        found.add(member)
        return found

    def await_ranges(self, block, after, awaits):
        """Where a coroutine runs on once its first co_await has resumed, and the statements of its
        co_awaits outside their operands."""
        ranges = list(after)
        for a in awaits:
            ranges.append((self.statement_start(a, block.open), a - 1))
            ranges.append((self.operand_end(a + 1) + 1, self.statement_end(a)))
        return ranges

    def member_use_after(self, block, name, members, after, awaits):
        """The first `name.member` or `name->member` of the members given once the first co_await has
        resumed (the token of `name`), or None."""
        if not members:
            return None
        hits = []
        for lo, hi in self.await_ranges(block, after, awaits):
            for j in range(lo, hi + 1):
                if (
                    self.text(j) == name
                    and self.text(j - 1) not in (".", "->", "::")
                    and self.text(j + 1) in (".", "->")
                    and self.text(j + 2) in members
                    and self.in_own_body(block, j)
                ):
                    hits.append(j)
                    break
        return min(hits) if hits else None

    def own_member_use_after(self, block, members, after):
        """The first use of one of the object's own data members given (`m_page`, `this->page`) once the
        first co_await has resumed, or None."""
        for lo, hi in after:
            for j in range(lo, hi + 1):
                s = self.text(j)
                if s not in members or self.text(j + 1) == "::" or not self.in_own_body(block, j):
                    continue
                before = self.text(j - 1)
                if before not in (".", "->", "::") or (before == "->" and self.text(j - 2) == "this"):
                    return j
        return None

    # --- what is handed to a coroutine at its call ----------------------------------------------------

    def template_params(self, block):
        """Every type parameter of a function template."""
        return {n for params, _ in self.template_heads(block) for n in self.type_names(params)}

    def arguments(self, open_paren):
        """The arguments of the call whose `(` is at open_paren, as lists of tokens."""
        close = self.match.get(open_paren)
        if close is None or close == open_paren + 1:
            return []
        args, current, depth = [], [], 0
        for j in range(open_paren + 1, close):
            t = self.text(j)
            if t in ("(", "[", "{"):
                depth += 1
            elif t in (")", "]", "}"):
                depth -= 1
            if t == "," and depth == 0:
                args.append(current)
                current = []
            else:
                current.append(t)
        args.append(current)
        return args

    def arity(self, lo, hi):
        """How many arguments a parameter list takes: (fewest, most)."""
        params = self.parameters(lo, hi)
        defaults = 0
        depth = 0
        seen_default = False
        for j in range(lo, hi + 1):
            s = self.text(j) if j < hi else ","
            if s in ANGLES or s in ("(", "[", "{"):
                depth += ANGLES.get(s, 1)
            elif s in (")", "]", "}"):
                depth -= 1
            elif s == "=" and depth <= 0:
                seen_default = True
            if s == "," and depth <= 0:
                defaults += 1 if seen_default else 0
                seen_default = False
                depth = 0
        variadic = "..." in self.s[lo:hi]
        return len(params) - defaults, 1 << 16 if variadic else len(params)

    def coroutine_heads(self):
        """What this file's coroutines other than PageTasks do with what they are given by raw pointer or
        reference: (name, record) for each that uses such a parameter after its first co_await."""
        out = []
        for block, awaits in self.owner_of.items():
            if block.kind != "function" or "PageTask" in block.ret:
                continue
            awaits = sorted(awaits)
            after = self.after_first_await(block, awaits)
            lo, hi = block.params
            free_types = self.template_params(block) - self.template_widgets(block)
            used = []
            for index, (pname, ptype) in enumerate(self.parameters(lo, hi)):
                depth = 0
                indirection = None
                template = False
                for k, t in enumerate(ptype):
                    if t in ANGLES:
                        depth += ANGLES[t]
                    elif depth == 0 and t in ("*", "&", "&&") and indirection is None:
                        indirection = "pointer" if t == "*" else "reference"
                    elif depth == 0 and t in free_types and is_pointer_at(ptype, k):
                        template = True
                if indirection is None:
                    continue
                hit = self.use_after(block, pname, after, awaits)
                if hit is not None:
                    used.append((index, indirection, template, self.ln[hit]))
            if used:
                fewest, most = self.arity(lo, hi)
                out.append(
                    (
                        block.name.split("::")[-1],
                        {
                            "path": self.path,
                            "member": self.class_of(block) is not None,
                            "arity": (fewest, most),
                            "used": used,
                        },
                    )
                )
        return out

    def innermost_function(self, i):
        found = None
        for b in self.inner_of(i):
            if b.kind in ("function", "lambda") and (found is None or b.open > found.open):
                found = b
        return found

    def check_calls(self):
        """Calls, in this file, of coroutines that use after their first co_await what they are given by
        raw pointer or reference: handed the page, or a page member, they hold it when it may have gone."""
        coroutines = self.tree.coroutines
        for i, name in enumerate(self.s):
            if name not in coroutines or self.text(i + 1) != "(":
                continue
            qualified = self.text(i - 1) in (".", "->")
            args = self.arguments(i + 1)
            fn = self.innermost_function(i)
            if fn is None:
                continue
            outer = fn
            while outer is not None and outer.kind == "lambda":
                outer = self.enclosing_function(outer)
            klass = self.class_of(outer)
            page = klass is not None and is_widget(klass, self.tree.classes)
            said = set()
            for record in coroutines[name]:
                fewest, most = record["arity"]
                if not fewest <= len(args) <= most or (qualified and not record["member"]):
                    continue
                for index, indirection, template, line in record["used"]:
                    if index >= len(args) or index in said:
                        continue
                    arg = args[index]
                    where = f"{record['path']}:{line}"
                    held = self.handed_page(arg, fn, klass, page, i) if template else None
                    if held is not None:
                        said.add(index)
                        self.add(
                            self.ln[i],
                            fn,
                            f"{self.display_name(fn)} passes the page ({held}) to {name}, a coroutine that uses it "
                            f"after a co_await ({where}), when the page may have gone: a page's coroutine is a "
                            "PageTask<> taking its page first",
                        )
                        continue
                    member = self.handed_member(arg, indirection, klass) if page else None
                    if member is not None:
                        said.add(index)
                        self.add(
                            self.ln[i],
                            fn,
                            f"{self.display_name(fn)} passes the page member {member} by reference or pointer to "
                            f"{name}, which uses it after a co_await ({where}), when the page may have freed it: "
                            "hand it a copy, or state shared through a shared_ptr",
                        )

    def handed_page(self, arg, fn, klass, page, at):
        """The page or a widget of it, when an argument is one (`this`, `*this`, a page member or a local
        that is a widget), or None."""
        words = [t for t in arg if t not in ("&", "*")]
        if words == ["this"]:
            return "this" if page else None
        if len(words) != 1 or not re.match(r"[A-Za-z_]\w*$", words[0]):
            return None
        if words[0].startswith("m_"):
            type_tokens = self.tree.members.get(klass, {}).get(words[0])
            return words[0] if type_tokens is not None and self.holds_widget(type_tokens) else None
        held = self.page_value(words, fn, fn, at)
        if held == "this" and not page:
            return None
        return words[0] if held is not None else None

    def handed_member(self, arg, indirection, klass):
        """The page member an argument hands over by reference (`m_x`) or by pointer (`&m_x`), when the
        page holds it itself (not a reference it was given), or None."""
        words = list(arg)
        pointer = words[:1] == ["&"]
        if pointer:
            words = words[1:]
        if words[:2] == ["this", "->"]:
            words = words[2:]
        if len(words) != 1 or not words[0].startswith("m_") or pointer != (indirection == "pointer"):
            return None
        type_tokens = self.tree.members.get(klass, {}).get(words[0])
        if type_tokens is None:
            return None
        depth = 0
        for t in type_tokens:
            if t in ANGLES:
                depth += ANGLES[t]
            elif depth == 0 and t in ("&", "&&"):
                return None
        return words[0]

    @staticmethod
    def text_of(tokens, k):
        return tokens[k] if 0 <= k < len(tokens) else ""

    def use_after(self, block, name, after, awaits):
        """The first token that uses `name` once the first co_await has resumed, or in the statement of a
        co_await outside its operand; None when there is none."""
        ranges = list(after)
        for a in awaits:
            ranges.append((self.statement_start(a, block.open), a - 1))
            ranges.append((self.operand_end(a + 1) + 1, self.statement_end(a)))
        hits = []
        for lo, hi in ranges:
            for j in range(lo, hi + 1):
                if (
                    self.text(j) == name
                    and self.text(j - 1) not in (".", "->", "::")
                    and self.text(j + 1) != "::"
                    and self.in_own_body(block, j)
                ):
                    hits.append(j)
                    break
        return min(hits) if hits else None

    def first_object_use(self, block, after):
        """The first token after the first co_await that uses the object (`this`, an `m_` member)."""
        for lo, hi in after:
            for j in range(lo, hi + 1):
                s = self.text(j)
                member = s.startswith("m_") and self.text(j - 1) not in (".", "->", "::")
                if (s == "this" or member) and self.in_own_body(block, j):
                    return j
        return None

    def captures_this(self, block):
        cl, ch = block.captures
        caps = [self.s[x] for x in range(cl, ch)]
        implicit = caps[:1] in (["="], ["&"]) and caps[1:2] in ([], [","]) and self.uses_object(block)
        return "this" in caps or implicit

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

BRACE_RE = re.compile(r"[{}]")

# Qt's widgets that the tree takes by pointer or reference; a class of src derived from one is one too.
QT_WIDGETS = {
    "QWidget", "QDialog", "QFrame", "QLabel", "QAbstractButton", "QPushButton", "QToolButton", "QCheckBox",
    "QRadioButton", "QLineEdit", "QTextEdit", "QPlainTextEdit", "QComboBox", "QAbstractSpinBox", "QSpinBox",
    "QDoubleSpinBox", "QDateTimeEdit", "QDateEdit", "QTimeEdit", "QAbstractSlider", "QSlider", "QScrollBar",
    "QProgressBar", "QAbstractScrollArea", "QScrollArea", "QStackedWidget", "QTabWidget", "QTabBar",
    "QGroupBox", "QSplitter", "QMainWindow", "QMenu", "QMenuBar", "QToolBar", "QStatusBar", "QAbstractItemView",
    "QListView", "QTableView", "QTreeView", "QListWidget", "QTableWidget", "QTreeWidget", "QHeaderView",
    "QCalendarWidget", "QFileDialog", "QMessageBox", "QInputDialog", "QGraphicsView", "QVideoWidget",
    "QOpenGLWidget", "QRubberBand", "QSizeGrip", "QDockWidget", "QMdiArea", "QToolBox", "QCommandLinkButton",
    "QKeySequenceEdit", "QLCDNumber", "QDial", "QFontComboBox", "QColorDialog", "QProgressDialog", "QWizard",
}

# Holders through which a member is not the page's to free: what they point to lives elsewhere.
NOT_OWNING = {"QPointer", "weak_ptr", "QWeakPointer", "reference_wrapper", "function", "QObjectPicture"}


def is_known_widget(name, classes, seen=frozenset()):
    """Whether a class is known to be a widget: one of Qt's, or a class of src derived from one. Unlike
    is_widget, a class this check does not know is no widget here."""
    if name in QT_WIDGETS:
        return True
    if name is None or name in seen or name in NON_WIDGETS or name not in classes:
        return False
    return any(any(is_known_widget(b, classes, seen | {name}) for b in bases) for bases in classes[name])


def is_pointer_at(tokens, k):
    """Whether tokens[k] is a type named by a raw pointer or a reference (`T *`, `T &`, `T *const`)."""
    if not re.match(r"[A-Za-z_]\w*$", tokens[k] if 0 <= k < len(tokens) else "") or tokens[k] == "const":
        return False
    nxt = k + 1
    while nxt < len(tokens) and tokens[nxt] == "const":
        nxt += 1
    return nxt < len(tokens) and tokens[nxt] in ("*", "&", "&&")


def member_declarations(tokens):
    """The data members declared in the tokens of a class body: (name, type tokens) each."""
    out = []
    statement = []
    depth = 0
    k = 0
    n = len(tokens)
    while k < n:
        t = tokens[k]
        if t == "{":
            # A function's body, a nested type's or an initialiser: skipped whole.
            level = 0
            while k < n:
                if tokens[k] == "{":
                    level += 1
                elif tokens[k] == "}":
                    level -= 1
                    if level == 0:
                        break
                k += 1
            if "(" in statement or any(w in statement for w in ("class", "struct", "enum", "union", "namespace")):
                statement = []
            k += 1
            continue
        if t == ";":
            out.extend(declared_member(statement))
            statement = []
        elif t == ":" and statement and statement[-1] in ACCESS_WORDS:
            statement = []
        else:
            statement.append(t)
        k += 1
    return out


def declared_member(statement):
    """The member a statement of a class body declares, or nothing (a function, a using, a friend)."""
    while statement and re.match(r"Q_[A-Z_]+$|[A-Z][A-Z0-9_]+$", statement[0]):
        # A macro before it (Q_OBJECT, Q_PROPERTY(...)).
        if len(statement) > 1 and statement[1] == "(":
            level, k = 0, 1
            for k in range(1, len(statement)):
                level += {"(": 1, ")": -1}.get(statement[k], 0)
                if level == 0:
                    break
            statement = statement[k + 1 :]
        else:
            statement = statement[1:]
    if not statement or statement[0] in ("using", "typedef", "friend", "static", "template", "enum"):
        return []
    depth = 0
    cut = []
    for t in statement:
        if t in ANGLES:
            depth += ANGLES[t]
        elif depth == 0 and t == "=":
            break
        elif depth == 0 and t == "(":
            return []  # a function
        cut.append(t)
    words = [k for k, w in enumerate(cut) if re.match(r"[A-Za-z_]\w*$", w)]
    if len(words) < 2:
        return []
    return [(cut[words[-1]], cut[: words[-1]])]


def held_classes(type_tokens):
    """The classes a member's type holds by value or through an owning holder (not by a raw pointer, a
    reference, nor through a QPointer, a weak_ptr or a std::function)."""
    out = []
    skip_to = -1
    depth = 0
    not_owning_at = None
    for k, t in enumerate(type_tokens):
        if t in ANGLES:
            depth += ANGLES[t]
            if not_owning_at is not None and depth <= not_owning_at:
                not_owning_at = None
            continue
        if not_owning_at is not None:
            continue
        if t in NOT_OWNING and type_tokens[k + 1 : k + 2] == ["<"]:
            not_owning_at = depth
            continue
        if k <= skip_to or not re.match(r"[A-Za-z_]\w*$", t) or t == "const":
            continue
        if type_tokens[k + 1 : k + 2] == ["::"] or is_pointer_at(type_tokens, k):
            continue
        out.append(t)
    return out


class Tree:
    """What the checks of one file need to know of the whole of src: its classes with their bases and
    their data members, the classes of the objects its pages own, and the macros of its headers."""

    def __init__(self):
        self.classes = {}  # name -> the base lists of each class of that name
        self.members = {}  # name -> {member: type tokens}, the classes of one name together
        self.owned = {}  # name of a class whose objects a page owns -> where ("Page::m_x"), first of them
        self.macros = {}
        self.sources = {}  # path -> (its text, its text without comments, literals and directives)
        # name -> the coroutines of that name that use, after their first co_await, what they are given
        # by raw pointer or reference (FileCheck.coroutine_heads)
        self.coroutines = {}

    def read(self, paths):
        for path in paths:
            with open(path, encoding="utf-8", errors="replace") as f:
                source = f.read()
            if path.endswith(".h"):
                self.macros.update(macros_of(source))
            quiet_source = NOISE_RE.sub(quiet, source)
            self.sources[path] = (source, quiet_source)
            for m in CLASS_RE.finditer(quiet_source):
                bases = base_names(re.findall(r"::|>>|[<>,]|\w+", m.group(2) or ""))
                self.classes.setdefault(m.group(1), []).append(bases)
                body = self.body_after(quiet_source, m.end() - 1)
                members = self.members.setdefault(m.group(1), {})
                for name, type_tokens in member_declarations(TOKEN_RE.findall(body)):
                    members.setdefault(name, type_tokens)
        self.find_owned()
        return self

    @staticmethod
    def body_after(text, open_at):
        level = 0
        for m in BRACE_RE.finditer(text, open_at):
            level += 1 if m.group() == "{" else -1
            if level == 0:
                return text[open_at + 1 : m.start()]
        return text[open_at + 1 :]

    def find_owned(self):
        """The classes a widget holds, and the classes derived from them (a page that holds a
        std::unique_ptr<Base> owns whichever object it points to), then what those hold, and so on."""
        derived = {}
        for name, base_lists in self.classes.items():
            for bases in base_lists:
                for base in bases:
                    derived.setdefault(base, set()).add(name)
        holders = [(name, name) for name in sorted(self.members) if is_known_widget(name, self.classes)]
        seen = set()
        while holders:
            holder, path = holders.pop(0)
            if holder in seen:
                continue
            seen.add(holder)
            for member, type_tokens in sorted(self.members.get(holder, {}).items()):
                where = f"{path}::{member}"
                found = held_classes(type_tokens)
                while found:
                    held = found.pop(0)
                    if held not in self.classes or is_known_widget(held, self.classes) or held in self.owned:
                        continue
                    self.owned[held] = [where]
                    holders.append((held, where))
                    found.extend(sorted(derived.get(held, ())))


def read_legacy(path):
    with open(path or LEGACY, encoding="utf-8") as f:
        text = f.read()
    return {line.strip() for line in text.splitlines() if line.strip() and not line.startswith("#")}


def all_sources(root):
    """Every header and source of src, in a fixed order."""
    found = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "src")):
        dirnames.sort()
        found.extend(os.path.join(dirpath, n) for n in sorted(filenames) if n.endswith((".cpp", ".h")))
    return found


def in_page_area(root, path):
    rel = os.path.relpath(path, root).replace(os.sep, "/")
    return any(rel.startswith(folder + "/") for folder in PAGE_FOLDERS)


def lint(root, legacy_path=None, show_all=False):
    """Checks the tree at root: (exit code, the lines to print)."""
    paths = all_sources(root)
    tree = Tree().read(paths)
    checks = {}
    for path in paths:
        source, quieted = tree.sources[path]
        if "co_await" not in source:
            continue
        check = FileCheck(os.path.relpath(path, root), source, tree, in_page_area(root, path), quieted).prepare()
        checks[path] = check
        for name, record in check.coroutine_heads():
            tree.coroutines.setdefault(name, []).append(record)
    # A page file that awaits nothing may still hand the page to a coroutine.
    called = re.compile(r"\b(?:%s)\s*\(" % "|".join(map(re.escape, sorted(tree.coroutines)))) if tree.coroutines else None
    findings = []
    for path in paths:
        source, quieted = tree.sources[path]
        rel = os.path.relpath(path, root)
        check = checks.get(path)
        if check is None:
            if called is None or not in_page_area(root, path) or not called.search(quieted):
                continue
            check = FileCheck(rel, source, tree, True, quieted)
        for line, name, what in check.check():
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
