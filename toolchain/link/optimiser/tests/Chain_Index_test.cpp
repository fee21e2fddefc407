// The chain index answers the unit, boundary, coherent and volatile queries as a walk of the chain does,
// also after atoms went into the chain while it was open.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolchain/link/optimiser/Optimizer.h"
#include "toolchain/link/optimiser/tests/Atom_Chain_Support.h"

namespace {

using atom_test::Chain_Test;

class Chain_Index_Test : public Chain_Test {
protected:
    // One atom per letter: U a unit (every other one with its optimisations off), B a boundary, C and c a
    // coherent region's start and end, V and v a volatile one's, anything else a spacer.
    void Lay(const std::string& layout) {
        optimizer = std::make_unique<Optimizer>(linker, settings);
        int32_t units = 0;
        for (char k : layout) {
            const int32_t type = k == 'U'   ? AT_NEW_UNIT
                                 : k == 'B' ? AT_OPT_BOUNDARY
                                 : k == 'C' ? AT_COHERENT_START
                                 : k == 'c' ? AT_COHERENT_END
                                 : k == 'V' ? AT_VOLATILE_START
                                 : k == 'v' ? AT_VOLATILE_END
                                            : AT_SPACER;
            optimizer->AddTagAtomLinkTime(nullptr, type);
            if (type == AT_NEW_UNIT)
                optimizer->Last()->optDisableMask = units++ % 2 == 0 ? 0u : ~0u;
        }
    }
    // Every answer of the queries, for every atom and every pair of atoms, as one text.
    std::string Answers() const {
        std::vector<const Atom*> atoms;
        for (const Atom* a = optimizer->First(); a; a = a->next)
            atoms.push_back(a);
        auto name = [&](const Atom* a) {
            for (size_t i = 0; i < atoms.size(); ++i)
                if (atoms[i] == a)
                    return std::to_string(i);
            return std::string(a ? "?" : "-");
        };
        std::string out;
        for (size_t i = 0; i < atoms.size(); ++i) {
            const Atom* a = atoms[i];
            out += std::to_string(i) + ":";
            out += optimizer->IsOptDisabledInUnit(a, 16) ? " off" : " on";
            for (const auto& [start, end] : {std::pair{AT_COHERENT_START, AT_COHERENT_END},
                                             std::pair{AT_VOLATILE_START, AT_VOLATILE_END},
                                             std::pair{AT_COHERENT_START, AT_VOLATILE_END}}) {
                const Atom* up = nullptr;
                const Atom* down = nullptr;
                const int32_t found = optimizer->FindNearestAtomOfTypes(a, start, end, up, down);
                out += " " + std::to_string(found) + "(" + name(up) + "," + name(down) + ")";
            }
            out += optimizer->IsInCoherentRegion(a) ? " C" : " -";
            out += optimizer->IsInVolatileRegion(a) ? "V" : "-";
            out += " |";
            for (const Atom* b : atoms)
                out += optimizer->IsBoundaryBetween(a, b) ? "B" : ".";
            out += "\n";
        }
        return out;
    }
    Atom* Nth(int32_t n) const { return NthOf(*optimizer, n); }
    static Atom* NthOf(const Optimizer& o, int32_t n) {
        Atom* a = o.First();
        while (n-- > 0)
            a = a->next;
        return a;
    }
};

TEST_F(Chain_Index_Test, AnswersAsAWalkDoesAfterAtomsGoInWhileItIsOpen) {
    const std::string layout = "UsBsCsscsVsvsUsBsBsCVcvsUs";
    struct Case {
        const char* what;
        std::function<void(Optimizer&)> edit;
    };
    const Case cases[] = {
        {"no edit", [](Optimizer&) {}},
        {"one before the first atom", [](Optimizer& o) { o.InsertNewAtomBefore(o.First()); }},
        {"one after the last", [](Optimizer& o) { o.InsertNewAtomAfter(o.Last()); }},
        {"one beside each tag",
         [](Optimizer& o) {
             for (Atom* a = o.First(); a; a = a->next)
                 if (a->IsRealTag()) {
                     o.InsertNewAtomBefore(a)->SetTag(AT_SPACER, nullptr);
                     a = o.InsertNewAtomAfter(a);
                     a->SetTag(AT_SPACER, nullptr);
                 }
         }},
        // More than the room between two neighbours: the chain is numbered again.
        {"sixty at one place, each before the last put in",
         [](Optimizer& o) {
             Atom* at = NthOf(o, 3);
             for (int32_t i = 0; i < 60; ++i)
                 at = o.InsertNewAtomBefore(at);
         }},
        {"sixty at one place, each after the last put in",
         [](Optimizer& o) {
             Atom* at = NthOf(o, 2);
             for (int32_t i = 0; i < 60; ++i)
                 at = o.InsertNewAtomAfter(at);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Lay(layout);
        std::string indexed;
        {
            Optimizer::Indexed_Chain open(*optimizer);
            ASSERT_TRUE(optimizer->ChainIndex().Active());
            c.edit(*optimizer);
            EXPECT_TRUE(optimizer->ChainIndex().Matches(optimizer->First()));
            indexed = Answers();
        }
        ASSERT_FALSE(optimizer->ChainIndex().Active());
        EXPECT_EQ(indexed, Answers());
    }
}

// A pass that opens the index inside another's leaves it open for the outer one.
TEST_F(Chain_Index_Test, AnInnerOpeningLeavesTheIndexToTheOuter) {
    Lay("UsBs");
    Optimizer::Indexed_Chain outer(*optimizer);
    { Optimizer::Indexed_Chain inner(*optimizer); }
    EXPECT_TRUE(optimizer->ChainIndex().Active());
    optimizer->InsertNewAtomAfter(Nth(2));
    EXPECT_TRUE(optimizer->ChainIndex().Matches(optimizer->First()));
}

// A tag of an indexed type made while the index is open is not in it: the index no longer matches.
TEST_F(Chain_Index_Test, ATagMadeWhileOpenIsSeenAsAMismatch) {
    for (const int32_t type : {AT_NEW_UNIT, AT_OPT_BOUNDARY, AT_COHERENT_START, AT_VOLATILE_END}) {
        SCOPED_TRACE(type);
        Lay("UsBss");
        Chain_Index index;
        index.Build(optimizer->First());
        EXPECT_TRUE(index.Matches(optimizer->First()));
        Nth(3)->SetTag(type, nullptr);
        EXPECT_FALSE(index.Matches(optimizer->First()));
    }
}

#ifndef NDEBUG
using Chain_Index_Death_Test = Chain_Index_Test;

TEST_F(Chain_Index_Death_Test, APassThatMakesAnIndexedTagIsFatal) {
    Lay("UsBs");
    EXPECT_FATAL(
        {
            Optimizer::Indexed_Chain open(*optimizer);
            optimizer->InsertNewAtomAfter(Nth(1))->SetTag(AT_OPT_BOUNDARY, nullptr);
        },
        "The chain index no longer matches the chain");
}
#endif

} // namespace
