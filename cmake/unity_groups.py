#!/usr/bin/env python3
"""Sorts a target's sources into unity batches that compile as they would alone.

Usage: unity_groups.py <max-batch> <source>...
Prints one line per source: "<batch number> <source>", in the order given; batch 0 means the
source compiles on its own.

Two sources share a batch only when nothing of one can change how the other compiles:
- no name declared at namespace scope in one (anonymous namespace, static, or not) is declared
  at the same namespace path in the other, or used anywhere in the other (a file-scope helper
  would otherwise join the other's overload sets or hide what it finds);
- both have the same using-directives at file scope, since a directive reaches every later file;
- neither defines or undefines a macro.
The check is over-cautious by design: a missed batch costs compile time, a wrong one a fault.
"""
import re
import sys

TOKEN = re.compile(
    r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"'
    r'|[A-Za-z_]\w*|::|\d[\w.\']*|\S',
    re.S)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
DIRECTIVE = re.compile(r'^[ \t]*#[ \t]*(\w+)(.*?)$', re.M)

KEYWORDS = {
    'alignas', 'alignof', 'auto', 'bool', 'char', 'char8_t', 'char16_t', 'char32_t', 'class', 'const',
    'consteval', 'constexpr', 'constinit', 'decltype', 'double', 'enum', 'explicit', 'extern', 'final',
    'float', 'friend', 'inline', 'int', 'long', 'mutable', 'namespace', 'noexcept', 'operator',
    'override', 'register', 'short', 'signed', 'sizeof', 'static', 'static_assert', 'struct',
    'template', 'thread_local', 'typedef', 'typename', 'union', 'unsigned', 'using', 'virtual', 'void',
    'volatile', 'wchar_t', 'return', 'requires', 'concept', 'true', 'false', 'nullptr', 'this', 'new',
    'delete', 'default',
}


def strip_preprocessor(text):
    """Joins continued lines and blanks out directives, returning (text, macro?)."""
    text = text.replace('\\\n', ' ')
    defines = False
    for m in DIRECTIVE.finditer(text):
        if m.group(1) in ('define', 'undef'):
            defines = True
    return DIRECTIVE.sub(' ', text), defines


def tokens(text):
    text = COMMENT.sub(' ', text)
    return [m.group(0) for m in TOKEN.finditer(text)]


def skip_balanced(toks, i, open_, close):
    depth = 0
    while i < len(toks):
        if toks[i] == open_:
            depth += 1
        elif toks[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def declared_name(decl):
    """The name a namespace-scope declaration introduces, or None."""
    if not decl:
        return None
    # A macro call such as TEST(Suite, Name) names nothing of its own.
    if re.fullmatch(r'[A-Z_][A-Z0-9_]*', decl[0]) and len(decl) > 1 and decl[1] == '(':
        return None
    decl = without_template_heads(decl)
    if not decl:
        return None
    if decl[0] == 'using':
        if len(decl) > 2 and decl[2] == '=':
            return decl[1]
        if len(decl) > 1 and decl[1] != 'namespace':
            # using-declaration: the last name of the qualified name
            names = [t for t in decl[1:] if re.fullmatch(r'[A-Za-z_]\w*', t)]
            return names[-1] if names else None
        return None
    if decl[0] == 'typedef':
        names = [t for t in decl if re.fullmatch(r'[A-Za-z_]\w*', t) and t not in KEYWORDS]
        return names[-1] if names else None
    angle = 0
    for k, t in enumerate(decl):
        prev = decl[k - 1] if k > 0 else None
        if t == '<' and prev and (re.fullmatch(r'[A-Za-z_]\w*', prev) or prev == '::'):
            angle += 1
            continue
        if t == '>' and angle:
            angle -= 1
            continue
        if angle:
            continue
        if t == 'operator':
            symbol = []
            for x in decl[k + 1:]:
                if x == '(' and symbol:
                    break
                symbol.append(x)
            return 'operator' + ''.join(symbol)
        if t in ('struct', 'class', 'union', 'enum'):
            j = k + 1
            while j < len(decl) and decl[j] in ('class', 'struct'):
                j += 1
            while j < len(decl) and decl[j] == '[':
                j = skip_balanced(decl, j, '[', ']')
            if j < len(decl) and decl[j] == 'alignas':
                j = skip_balanced(decl, j + 1, '(', ')')
            if j < len(decl) and re.fullmatch(r'[A-Za-z_]\w*', decl[j]):
                # "struct X y;" declares y too, but X is enough to keep the pair apart.
                return decl[j]
            return None
        if t in ('(', '=', '[', '{', ';', ','):
            if prev and re.fullmatch(r'[A-Za-z_]\w*', prev) and prev not in KEYWORDS:
                # "Foo::bar(" defines a member declared elsewhere; it adds no name here.
                if k >= 2 and decl[k - 2] == '::':
                    return None
                return prev
            return None
    return None


def without_template_heads(decl):
    i = 0
    while i < len(decl) and decl[i] == 'template':
        i = skip_balanced(decl, i + 1, '<', '>')
    return decl[i:]


def continues_after_body(decl):
    """Whether a declaration goes on after its braces ("struct X {...} x;", "int a[] = {...};")."""
    decl = without_template_heads(decl)
    if '=' in decl:
        return True
    keys = [k for k, t in enumerate(decl) if t in ('struct', 'class', 'union', 'enum')]
    parens = [k for k, t in enumerate(decl) if t == '(']
    return bool(keys) and (not parens or keys[0] < parens[0])


def scan(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        text, defines = strip_preprocessor(f.read())
    toks = tokens(text)
    names = set()       # (namespace path, name)
    directives = set()  # using namespace X at file scope, with its path
    aliases = set()     # (namespace path, name, what it names): using-declarations
    # Only unqualified uses can find another file's name; "x.Count" and "a::Log" cannot.
    used = set(t for k, t in enumerate(toks)
               if re.fullmatch(r'[A-Za-z_]\w*', t) and (k == 0 or toks[k - 1] not in ('::', '.', '->')))
    stack = []          # one entry per open brace: a namespace label, or None for any other
    decl = []
    i = 0
    n = len(toks)

    def ns_path():
        return '::'.join(label for label in stack if label != '{anon}')

    def at_namespace_scope():
        return all(label is not None for label in stack)

    while i < n:
        t = toks[i]
        if not at_namespace_scope():
            if t == '{':
                stack.append(None)
            elif t == '}':
                stack.pop()
            i += 1
            continue
        if t == 'namespace' and not decl:
            j = i + 1
            label = []
            while j < n and toks[j] not in ('{', ';', '='):
                label.append(toks[j])
                j += 1
            if j < n and toks[j] == '{':
                parts = ''.join(label).replace('inline', '') or '{anon}'
                stack.append(parts)
                i = j + 1
                continue
            if j < n and toks[j] == '=':
                names.add((ns_path(), label[0] if label else ''))
            k = j
            while k < n and toks[k] != ';':
                k += 1
            i = k + 1
            continue
        if t == 'extern' and i + 1 < n and toks[i + 1].startswith('"') and i + 2 < n and toks[i + 2] == '{':
            stack.append('')
            i += 3
            continue
        if t == '}':
            if stack:
                stack.pop()
            decl = []
            i += 1
            continue
        if t == ';':
            if decl[:2] == ['using', 'namespace']:
                directives.add((ns_path(), ''.join(decl[2:])))
            elif decl[:1] == ['using'] and '=' not in decl:
                # The same using-declaration in two files declares nothing twice.
                target = ''.join(decl[1:]).lstrip(':')
                aliases.add((ns_path(), target.rsplit('::', 1)[-1], target))
            else:
                name = declared_name(decl)
                if name:
                    names.add((ns_path(), name))
            decl = []
            i += 1
            continue
        if t == '(':
            end = skip_balanced(toks, i, '(', ')')
            decl.extend(toks[i:end])
            i = end
            continue
        if t == '{':
            # a body: of a function, class, enum or an initialiser; the name comes before it
            name = declared_name(decl + ['{'])
            if name:
                names.add((ns_path(), name))
            i = skip_balanced(toks, i, '{', '}')
            if not continues_after_body(decl):
                decl = []
            continue
        decl.append(t)
        i += 1
    return names, frozenset(directives), used, defines, aliases


def conflicts(a, b):
    names_a, dirs_a, used_a, _, aliases_a = a
    names_b, dirs_b, used_b, _, aliases_b = b
    if dirs_a != dirs_b:
        return True
    if names_a & names_b:
        return True
    plain_a = {name for _, name in names_a}
    plain_b = {name for _, name in names_b}
    if plain_a & used_b or plain_b & used_a:
        return True
    # A using-declaration can be repeated; anything else by its name is a clash.
    shared = aliases_a & aliases_b
    alias_a = {name for _, name, _ in aliases_a - shared}
    alias_b = {name for _, name, _ in aliases_b - shared}
    return bool(alias_a & (used_b | plain_b) or alias_b & (used_a | plain_a))


def main():
    limit = int(sys.argv[1])
    sources = sys.argv[2:]
    info = {s: scan(s) for s in sources}
    batches = []  # lists of sources
    assignment = {}
    for s in sorted(sources):
        if info[s][3]:
            assignment[s] = 0
            continue
        for number, batch in enumerate(batches, 1):
            if len(batch) < limit and not any(conflicts(info[s], info[o]) for o in batch):
                batch.append(s)
                assignment[s] = number
                break
        else:
            batches.append([s])
            assignment[s] = len(batches)
    for number, batch in enumerate(batches, 1):
        if len(batch) == 1:
            assignment[batch[0]] = 0
    for s in sources:
        print(assignment[s], s)


if __name__ == '__main__':
    main()
