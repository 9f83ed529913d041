// Which dialect a node belongs to, for the readers and writers that hand one dialect's nodes on to
// the other's.
#pragma once

#include "ZintrelCore/Language/DSLNode.hpp"

namespace zintrel::detail {

// Cases from dodiDocument to angleRadians belong to the document dialect.
inline bool isDocumentDialect(const DSLNode& node) {
    return node.caseIndex() >= DSLNode(DSLNode::DodiDocument{}).caseIndex() &&
           node.caseIndex() <= DSLNode(DSLNode::AngleRadians{}).caseIndex();
}

}  // namespace zintrel::detail
