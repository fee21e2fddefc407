/*
 * Expands macros in a stream of tokens that the caller pulls one at a time through Next. Next
 * takes tokens from the top of a stack of replacement lists or, when that is empty, from the base.
 * A macro name goes to Expand, which gathers arguments, substitutes, pastes and pushes the result,
 * so that it is read again for further macros. Arguments are expanded by a nested Cpp_Expander
 * that reads from a List_Base. Nested expanders share the macros with their disabled flags, and
 * the store that holds new spellings, recycled vectors and the nesting depth.
 */
#include "toolchain/cpp/Cpp_Expander.h"

#include <cstring>

#include "toolchain/cpp/Cpp_Lexer.h"
#include "toolchain/cpp/Cpp_Reporter.h"

namespace {

// An argument being expanded on its own: reading stops at its end.
class List_Base : public Cpp_Base {
public:
    // The range is borrowed: the tokens must stay in place for as long as the object is read.
    List_Base(const Cpp_Token* first, const Cpp_Token* last) : m_cur(first), m_end(last) {}
    int32_t Next(Cpp_Token& t, bool) override {
        if (m_cur == m_end)
            return CPP_READ_END_OF_INPUT;
        t = *m_cur++;
        return CPP_READ_TOKEN;
    }
    // Takes the parenthesis if it is the very next token and otherwise leaves the position alone.
    bool ConsumeOpenParen() override {
        if (m_cur != m_end && m_cur->is('(')) {
            ++m_cur;
            return true;
        }
        return false;
    }

private:
    const Cpp_Token* m_cur;
    const Cpp_Token* m_end;
};

constexpr size_t kChunk = 64 * 1024;

} // namespace

// Returns a copy that is not zero-terminated, so the caller keeps the length. It stays valid until
// Reset.
const char* Cpp_Expansion_Store::Keep(std::string_view text) {
    // Texts above 16384 characters get a block of their own, so that they do not waste the rest of
    // a chunk.
    if (text.size() > kChunk / 4) {
        auto big = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(big.get(), text.data(), text.size());
        const char* p = big.get();
        // Big blocks go before the current chunk so that the chunk stays the last one.
        m_chunks.insert(m_chunks.begin(), std::move(big));
        ++m_chunkCount;
        return p;
    }
    // The room left at the end of the old chunk is given up, because a text has to lie in one
    // piece.
    if (m_chunks.empty() || m_chunkUsed + text.size() > m_chunkSize) {
        m_chunks.push_back(std::make_unique<char[]>(kChunk));
        m_chunkSize = kChunk;
        m_chunkUsed = 0;
        ++m_chunkCount;
    }
    char* p = m_chunks.back().get() + m_chunkUsed;
    std::memcpy(p, text.data(), text.size());
    m_chunkUsed += text.size();
    return p;
}

void Cpp_Expansion_Store::Reset() {
    // A lone block is kept and filled again from the start; several are freed. A size of 0 then
    // makes the next short text open a new chunk, even if a big block has been stored in between.
    // Either way, spellings handed out earlier must no longer be used.
    if (m_chunkCount > 1) {
        m_chunks.clear();
        m_chunkCount = 0;
        m_chunkSize = 0;
    }
    m_chunkUsed = 0;
}

std::vector<Cpp_Token> Cpp_Expansion_Store::Acquire() {
    if (m_pool.empty())
        return {};
    std::vector<Cpp_Token> v = std::move(m_pool.back());
    m_pool.pop_back();
    v.clear();
    return v;
}

void Cpp_Expansion_Store::Release(std::vector<Cpp_Token>&& v) {
    // Bounds what the pool holds on to. A vector that is not taken stays with the caller and is
    // freed there.
    if (m_pool.size() < 64 && v.capacity() <= 4096)
        m_pool.push_back(std::move(v));
}

Cpp_Expander::Cpp_Expander(Cpp_Macros& macros, Cpp_Reporter& reporter, const Cpp_Dynamic_Values& values,
                           Cpp_Expansion_Store& store, Cpp_Base* base)
    : m_macros(macros), m_reporter(reporter), m_values(values), m_store(store), m_base(base) {}

Cpp_Expander::~Cpp_Expander() {
    // The disabled flags live in the shared macros, so an expander that goes away with lists still
    // on its stack has to switch those macros on again.
    Clear();
}

void Cpp_Expander::Clear() {
    while (!m_stack.empty())
        Pop();
    m_pendingWs.clear();
}

void Cpp_Expander::Pop() {
    Context& c = m_stack.back();
    // A plain flag is enough: a macro is expanded only while enabled, so no second list of the
    // same macro can be on the stack.
    if (c.macro)
        c.macro->disabled = false;
    m_store.Release(std::move(c.own));
    m_stack.pop_back();
}

void Cpp_Expander::Push(std::vector<Cpp_Token>&& tokens, Cpp_Macro* macro, bool trailingSpace) {
    // An empty result has nothing to read again, so it gets no context and the macro stays
    // enabled.
    if (tokens.empty()) {
        m_store.Release(std::move(tokens));
        return;
    }
    Context c;
    c.own = std::move(tokens);
    // Moving a vector keeps its buffer, so cur and end remain good when c is moved onto the stack.
    c.cur = c.own.data();
    c.end = c.own.data() + c.own.size();
    c.macro = macro;
    c.trailingSpace = trailingSpace;
    if (macro)
        macro->disabled = true;
    m_stack.push_back(std::move(c));
}

int32_t Cpp_Expander::Read(Cpp_Token& t, bool acrossLines) {
    while (!m_stack.empty()) {
        Context& c = m_stack.back();
        // A finished list is popped at the next read, not when its last token is handed out. The
        // macro is therefore still disabled while Next examines that token, which stops #define f
        // f from expanding without end.
        if (c.cur == c.end) {
            Pop();
            continue;
        }
        t = *c.cur++;
        t.flags &= static_cast<uint8_t>(~CPP_FLAG_FROM_SOURCE);
        // The space that followed the macro call now follows the last token of its result.
        if (c.cur == c.end && c.trailingSpace)
            t.flags |= CPP_FLAG_SPACE_AFTER;
        return CPP_READ_TOKEN;
    }
    return m_base ? m_base->Next(t, acrossLines) : CPP_READ_END_OF_INPUT;
}

int32_t Cpp_Expander::Next(Cpp_Token& t, bool expand) {
    for (;;) {
        const int32_t r = Read(t, false);
        if (r != CPP_READ_TOKEN || !expand || t.kind != CPP_KIND_IDENT || (t.flags & CPP_FLAG_NO_EXPAND))
            return r;
        Cpp_Macro* m = m_macros.Find(t.text, t.len, t.hash);
        if (!m)
            return r;
        if (m->disabled) {
            // The mark stays with the token, so the name is not expanded later either, when the
            // macro is enabled again. With #define x x + 1, the x in the result is passed on as a
            // plain name.
            t.flags |= CPP_FLAG_NO_EXPAND;
            return r;
        }
        // False means a function-like macro without a parenthesis after its name, which is then an
        // ordinary identifier.
        if (!Expand(m, t))
            return r;
        // A directive turned up among the arguments. The call has been dropped and the directive
        // goes to the caller in its place. A code of 0 stands for none.
        if (m_directiveCode) {
            t = m_directive;
            m_directiveCode = 0;
            return CPP_READ_DIRECTIVE;
        }
    }
}

bool Cpp_Expander::PeekOpenParen() {
    for (;;) {
        if (!m_stack.empty()) {
            Context& c = m_stack.back();
            // Looking past the end of a finished list lets a name from a replacement find its
            // parenthesis in the text behind it: with #define g f, the call g(1) becomes f and
            // then takes the ( from the source. The parenthesis is consumed when found.
            if (c.cur == c.end) {
                Pop();
                continue;
            }
            if (c.cur->is('(')) {
                ++c.cur;
                return true;
            }
            return false;
        }
        return m_base && m_base->ConsumeOpenParen();
    }
}

// Called with the opening parenthesis already taken. Returns 0 when the closing one was found,
// which goes to close and not to flat, 1 when the input ended first, and 2 at a directive.
int32_t Cpp_Expander::CollectArguments(std::vector<Cpp_Token>& flat, Cpp_Token& close) {
    int32_t depth = 0;
    Cpp_Token t;
    for (;;) {
        // Read rather than Next, because # and ## need the arguments unexpanded. A call may go on
        // over several lines, hence true.
        const int32_t r = Read(t, true);
        if (r == CPP_READ_DIRECTIVE) {
            m_directive = t;
            m_directiveCode = t.code;
            return 2;
        }
        if (r != CPP_READ_TOKEN)
            return 1;
        // Source white space between arguments belongs to the token before it.
        if ((t.flags & CPP_FLAG_FROM_SOURCE) && t.wsLen > 0 && !flat.empty())
            flat.back().flags |= CPP_FLAG_SPACE_AFTER;
        if (t.is('(')) {
            ++depth;
        } else if (t.is(')')) {
            if (depth == 0) {
                close = t;
                return 0;
            }
            --depth;
        }
        flat.push_back(t);
    }
}

Cpp_Token Cpp_Expander::DynamicToken(const Cpp_Macro& m) {
    Cpp_Token t;
    std::string text =
        m.dynamic == CPP_DYNAMIC_FILE ? m_values.FileValue() : std::to_string(m_values.LineValue());
    // text is a local string, so the token has to point to a copy in the store.
    t.text = m_store.Keep(text);
    t.len = static_cast<uint32_t>(text.size());
    t.kind = m.dynamic == CPP_DYNAMIC_FILE ? CPP_KIND_STRING : CPP_KIND_NUMBER;
    t.code = m.dynamic == CPP_DYNAMIC_FILE ? CPP_STRING : CPP_PP_NUMBER;
    return t;
}

// Returns false only when the name is no call and has to be passed on. After an error it returns
// true and the call disappears from the output.
bool Cpp_Expander::Expand(Cpp_Macro* m, const Cpp_Token& name) {
    const bool rawName = m_rawSpaces && (name.flags & CPP_FLAG_FROM_SOURCE);
    std::vector<Cpp_Token> out = m_store.Acquire();
    bool trailing = name.space_after() && !rawName;
    if (m->functionLike) {
        // White space before the name is saved further down, once the call is certain, because a
        // name that is passed on still carries its own.
        if (!PeekOpenParen()) {
            m_store.Release(std::move(out));
            return false;
        }
        if (rawName)
            m_pendingWs.append(name.ws, name.wsLen);
        std::vector<Cpp_Token> flat = m_store.Acquire();
        Cpp_Token close;
        const int32_t r = CollectArguments(flat, close);
        if (r != 0) {
            // Nothing is reported for a directive, since Next hands it on.
            if (r == 1)
                m_reporter.Report(141, CPP_SEV_ERROR, 0, nullptr,
                                  "function-like macro '%s' has invalid ( <argument list> ) syntax",
                                  m->name.c_str());
            m_store.Release(std::move(flat));
            m_store.Release(std::move(out));
            return true;
        }
        std::vector<std::pair<size_t, size_t>> args;
        bool unbalanced = false;
        if (flat.empty()) {
            // f() is one empty argument for a macro with one parameter and no argument at all for
            // the others, so it also suits a macro with none.
            if (m->params.size() == 1)
                args.emplace_back(0, 0);
        } else {
            size_t start = 0;
            int32_t depth = 0;
            for (size_t i = 0; i < flat.size() && !unbalanced; ++i) {
                if (flat[i].is('(')) {
                    ++depth;
                } else if (flat[i].is(')')) {
                    if (depth == 0)
                        unbalanced = true;
                    --depth;
                } else if (flat[i].is(',') && depth == 0) {
                    // Arguments are half-open index ranges in flat, split at commas outside
                    // parentheses. For f((a,b),c) flat holds seven tokens, and the ranges are 0 to
                    // 5 and 6 to 7.
                    args.emplace_back(start, i);
                    start = i + 1;
                }
            }
            args.emplace_back(start, flat.size());
        }
        if (unbalanced) {
            m_reporter.Report(141, CPP_SEV_ERROR, 0, nullptr,
                              "parentheses in the function-like macro '%s' do not match", m->name.c_str());
        } else if (args.size() != m->params.size()) {
            m_reporter.Report(141, CPP_SEV_ERROR, 0, nullptr,
                              "the function-like macro '%s' was defined to take %d params, not %d",
                              m->name.c_str(), static_cast<int>(m->params.size()),
                              static_cast<int>(args.size()));
        } else {
            Substitute(m, flat, args, out);
        }
        m_store.Release(std::move(flat));
        // For a call, the space that counts is the one behind the closing parenthesis, not the one
        // behind the name.
        trailing = close.space_after() && !(m_rawSpaces && (close.flags & CPP_FLAG_FROM_SOURCE));
    } else {
        if (rawName)
            m_pendingWs.append(name.ws, name.wsLen);
        if (m->dynamic) {
            out.push_back(DynamicToken(*m));
        } else if (!m->hasPaste) {
            out.assign(m->repl.begin(), m->repl.end());
        } else {
            std::vector<size_t> operators;
            for (const Cpp_Token& r : m->repl) {
                // The positions are noted here because Paste goes by position and not by what a
                // token looks like.
                if (r.code == CPP_HASHHASH)
                    operators.push_back(out.size());
                out.push_back(r);
            }
            Paste(out, operators);
        }
    }
    // Placemarkers have served their purpose once pasting is over and must not reach the reader.
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i].kind != CPP_KIND_PLACEMARKER)
            out[kept++] = out[i];
    out.resize(kept);
    Push(std::move(out), m, trailing);
    return true;
}

void Cpp_Expander::ExpandList(const Cpp_Token* first, const Cpp_Token* last, std::vector<Cpp_Token>& out) {
    // Expanding an argument recurses through Next, Expand and Substitute, so the depth is counted
    // in the shared store. Beyond the limit the argument is passed on unexpanded, and the flag
    // prevents a repeated report.
    if (m_store.depth >= MAX_NESTING) {
        if (!m_store.depthReported)
            m_reporter.Report(2, CPP_SEV_ERROR, 0, nullptr,
                              "maximum macro nesting depth of %d has been exceeded",
                              static_cast<int>(MAX_NESTING));
        m_store.depthReported = true;
        out.assign(first, last);
        return;
    }
    ++m_store.depth;
    List_Base base(first, last);
    // With a stack and a base of its own, the nested expander stops at the end of the argument, so
    // a macro name there cannot take a parenthesis from the text behind it.
    Cpp_Expander sub(m_macros, m_reporter, m_values, m_store, &base);
    Cpp_Token t;
    while (sub.Next(t, true) == CPP_READ_TOKEN)
        out.push_back(t);
    --m_store.depth;
}

Cpp_Token Cpp_Expander::Stringize(const Cpp_Token* first, const Cpp_Token* last) {
    // The last real token is needed beforehand, as the space after it is left out.
    const Cpp_Token* final = nullptr;
    for (const Cpp_Token* t = first; t != last; ++t)
        if (t->kind != CPP_KIND_PLACEMARKER)
            final = t;
    std::string s = "\"";
    uint32_t backslashes = 0; // stray backslashes at the end, white space between them ignored
    for (const Cpp_Token* t = first; t != last; ++t) {
        if (t->kind == CPP_KIND_PLACEMARKER)
            continue;
        backslashes = t->kind == CPP_KIND_OTHER && t->len == 1 && t->text[0] == '\\' ? backslashes + 1 : 0;
        if (t->kind == CPP_KIND_STRING || t->kind == CPP_KIND_CHAR) {
            // Quotes and backslashes are escaped within literals alone: the argument "a\n" b
            // becomes "\"a\\n\" b".
            for (uint32_t i = 0; i < t->len; ++i) {
                const char c = t->text[i];
                if (c == '"' || c == '\\')
                    s += '\\';
                s += c;
            }
        } else {
            s.append(t->text, t->len);
        }
        if (t != final && t->space_after())
            s += ' ';
    }
    // An odd one would escape the closing quote; GCC drops it.
    if (backslashes % 2 == 1)
        s.pop_back();
    s += '"';
    Cpp_Token r;
    r.text = m_store.Keep(s);
    r.len = static_cast<uint32_t>(s.size());
    r.kind = CPP_KIND_STRING;
    r.code = CPP_STRING;
    return r;
}

void Cpp_Expander::Substitute(Cpp_Macro* m, const std::vector<Cpp_Token>& flat,
                              const std::vector<std::pair<size_t, size_t>>& args,
                              std::vector<Cpp_Token>& out) {
    // An argument is expanded at its first use and reused if the parameter appears again; done
    // tells an empty expansion from one not yet made.
    std::vector<std::vector<Cpp_Token>> expanded(args.size());
    std::vector<uint8_t> done(args.size(), 0);
    std::vector<size_t> operators;
    const size_t n = m->repl.size();
    for (size_t i = 0; i < n; ++i) {
        const Cpp_Token& r = m->repl[i];
        // paramOf runs parallel to repl and is negative where the token is no parameter. The #
        // takes the argument as written, and the parameter behind it is skipped. A # before
        // anything else is copied like other tokens.
        if (r.code == CPP_HASH && i + 1 < n && m->paramOf[i + 1] >= 0) {
            const auto& a = args[static_cast<size_t>(m->paramOf[i + 1])];
            Cpp_Token s = Stringize(flat.data() + a.first, flat.data() + a.second);
            s.flags = m->repl[i + 1].flags & CPP_FLAG_SPACE_AFTER;
            out.push_back(s);
            ++i;
            continue;
        }
        if (r.code == CPP_HASHHASH) {
            // Operators are recorded from the replacement list alone, so a ## that arrives in an
            // argument stays an ordinary token.
            operators.push_back(out.size());
            out.push_back(r);
            continue;
        }
        const int16_t p = m->paramOf[i];
        if (p < 0) {
            out.push_back(r);
            continue;
        }
        const auto& a = args[static_cast<size_t>(p)];
        // Next to ## the argument is used unexpanded: with #define cat(a,b) a##b, cat(X,Y) gives
        // XY even if X is a macro.
        const bool raw = (i > 0 && m->repl[i - 1].code == CPP_HASHHASH) ||
                         (i + 1 < n && m->repl[i + 1].code == CPP_HASHHASH);
        const Cpp_Token* first = flat.data() + a.first;
        const Cpp_Token* last = flat.data() + a.second;
        if (!raw) {
            if (!done[p]) {
                expanded[p] = m_store.Acquire();
                ExpandList(first, last, expanded[p]);
                done[p] = 1;
            }
            first = expanded[p].data();
            last = first + expanded[p].size();
        }
        // The placemarker gives ## an operand where the argument is empty; without it the operator
        // would join with an unrelated neighbour.
        if (first == last) {
            Cpp_Token pm;
            pm.text = "";
            pm.kind = CPP_KIND_PLACEMARKER;
            pm.flags = r.flags & CPP_FLAG_SPACE_AFTER;
            out.push_back(pm);
            continue;
        }
        for (const Cpp_Token* t = first; t != last; ++t) {
            out.push_back(*t);
            out.back().flags &= static_cast<uint8_t>(~CPP_FLAG_FROM_SOURCE);
        }
        // Spacing inside the argument is kept, but after its last token the spacing of the
        // replacement list applies.
        out.back().flags = static_cast<uint8_t>((out.back().flags & ~CPP_FLAG_SPACE_AFTER) |
                                                (r.flags & CPP_FLAG_SPACE_AFTER));
    }
    for (size_t k = 0; k < expanded.size(); ++k)
        if (done[k])
            m_store.Release(std::move(expanded[k]));
    if (!operators.empty())
        Paste(out, operators);
}

// operators holds ascending positions in out. Work goes from left to right with the last token of
// result as the left operand, so a##b##c first makes ab and then abc.
void Cpp_Expander::Paste(std::vector<Cpp_Token>& out, const std::vector<size_t>& operators) {
    std::vector<Cpp_Token> result;
    result.reserve(out.size());
    size_t next = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        if (next >= operators.size() || operators[next] != k) {
            result.push_back(out[k]);
            continue;
        }
        ++next;
        const bool hasLeft = !result.empty();
        const bool hasRight = k + 1 < out.size();
        // At either edge of the list the operator lacks an operand and stays in the result as a
        // token.
        if (!hasLeft || !hasRight) {
            m_reporter.Report(
                140, CPP_SEV_WARNING, 0, nullptr,
                hasLeft ? "no tokens found after the ## operator; it is being passed through as-is"
                        : "no tokens found before the ## operator; it is being passed through as-is");
            result.push_back(out[k]);
            continue;
        }
        if (next < operators.size() && operators[next] == k + 1)
            ++next; // the right operand is a "##" itself: taken as a plain token
        Cpp_Token& left = result.back();
        const Cpp_Token& right = out[k + 1];
        ++k;
        if (right.kind == CPP_KIND_PLACEMARKER) {
            // What followed the empty operand now follows the result.
            left.flags = static_cast<uint8_t>((left.flags & ~CPP_FLAG_SPACE_AFTER) |
                                              (right.flags & CPP_FLAG_SPACE_AFTER));
            continue;
        }
        // An empty left operand is replaced by the right one. If both are empty, the branch above
        // has already kept the left placemarker, which Expand removes.
        if (left.kind == CPP_KIND_PLACEMARKER) {
            left = right;
            continue;
        }
        std::string joined;
        joined.reserve(left.len + right.len);
        joined.append(left.text, left.len);
        joined.append(right.text, right.len);
        Cpp_Token lexed;
        Cpp_Token pasted;
        if (Cpp_Lexer::LexAlone(joined, lexed)) {
            // The kind and hash of the new spelling let Next find a macro of that name when the
            // result is read again.
            pasted.kind = lexed.kind;
            pasted.code = lexed.code;
            pasted.hash = lexed.hash;
        } else {
            m_reporter.Report(141, CPP_SEV_WARNING, 0, nullptr,
                              "macro replacement appears to have generated an invalid token");
            // The joined text is still passed on as one token, of a kind that Next does not look
            // up.
            pasted.kind = CPP_KIND_OTHER;
            pasted.code = CPP_SINGLE_CHAR;
        }
        if (lexed.text) {
            // A digraph pasted into being: the spelling the scanner gives it.
            pasted.text = lexed.text;
            pasted.len = lexed.len;
        } else {
            pasted.text = m_store.Keep(joined);
            pasted.len = static_cast<uint32_t>(joined.size());
        }
        // The flags start afresh, so a mark against expansion on an operand does not carry over to
        // the new name.
        pasted.flags = right.flags & CPP_FLAG_SPACE_AFTER;
        left = pasted;
    }
    out.swap(result);
}
