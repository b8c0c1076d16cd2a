// exec lists: the doubly linked list with both sentinels folded into the header.
// The header doubles as the head sentinel (its first word is the "successor" lh_Head,
// its second the "predecessor" lh_Tail, always NULL) and &lh_Tail doubles as the tail
// sentinel (successor lh_Tail = NULL, predecessor lh_TailPred). That is why no function
// here ever tests for an empty list before linking: the sentinels make every node,
// real or not, have two neighbours. Nothing here may write ln_Type, ln_Pri or lh_Type:
// a MinList or MinNode has no such fields.
#include <marsh/exec.h>

static struct Node *tailSentinel(struct List *list) { return (struct Node *)&list->lh_Tail; }
static struct Node *headSentinel(struct List *list) { return (struct Node *)list; }

static void linkBetween(struct Node *node, struct Node *pred, struct Node *succ)
{
    node->ln_Pred = pred;
    node->ln_Succ = succ;
    pred->ln_Succ = node;
    succ->ln_Pred = node;
}

void NewList(struct List *list)
{
    list->lh_Head = tailSentinel(list);
    list->lh_Tail = nullptr;
    list->lh_TailPred = headSentinel(list);
}

void AddHead(struct List *list, struct Node *node) { linkBetween(node, headSentinel(list), list->lh_Head); }

void AddTail(struct List *list, struct Node *node) { linkBetween(node, list->lh_TailPred, tailSentinel(list)); }

void Remove(struct Node *node)
{
    node->ln_Pred->ln_Succ = node->ln_Succ;
    node->ln_Succ->ln_Pred = node->ln_Pred;
}

struct Node *RemHead(struct List *list)
{
    if (IsListEmpty(list))
        return nullptr;
    struct Node *node = list->lh_Head;
    Remove(node);
    return node;
}

struct Node *RemTail(struct List *list)
{
    if (IsListEmpty(list))
        return nullptr;
    struct Node *node = list->lh_TailPred;
    Remove(node);
    return node;
}

// pred NULL means "before everything"; pred being the tail sentinel (whose successor is
// NULL) means "after everything".
void Insert(struct List *list, struct Node *node, struct Node *pred)
{
    if (!pred)
        AddHead(list, node);
    else if (!pred->ln_Succ)
        AddTail(list, node);
    else
        linkBetween(node, pred, pred->ln_Succ);
}
