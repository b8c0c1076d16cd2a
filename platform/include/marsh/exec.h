// exec: the kernel of the system. Memory, lists, tasks and their 32 signal bits,
// message ports, semaphores, the library registry and the text formatter.
// Tasks are threads of this process; FindTask(NULL) is the calling thread's own task.
#pragma once

#include <marsh/types.h>
#include <marsh/utility.h>

#include <atomic>

// ---- Lists -------------------------------------------------------------------------
// Doubly linked lists with head and tail sentinels folded into the list header: an
// empty list's lh_Head points at &lh_Tail (which is always NULL) and its lh_TailPred
// points at the header itself. A node's successor is NULL only on the tail sentinel.

enum : UBYTE {
    NT_UNKNOWN = 0,
    NT_TASK = 1,
    NT_MSGPORT = 4,
    NT_MESSAGE = 5,
    NT_FREEMSG = 6,
    NT_REPLYMSG = 7,
    NT_LIBRARY = 9,
    NT_PROCESS = 13,
    NT_SIGNALSEM = 15,
};

struct Node {
    struct Node *ln_Succ;
    struct Node *ln_Pred;
    UBYTE ln_Type;
    BYTE ln_Pri;
    char *ln_Name;
};

struct MinNode {
    struct MinNode *mln_Succ;
    struct MinNode *mln_Pred;
};

struct List {
    struct Node *lh_Head;
    struct Node *lh_Tail;
    struct Node *lh_TailPred;
    UBYTE lh_Type;
    UBYTE l_pad;
};

struct MinList {
    struct MinNode *mlh_Head;
    struct MinNode *mlh_Tail;
    struct MinNode *mlh_TailPred;
};

// The functions take either kind of list or node; a MinList is laid out as the first
// three words of a List and a MinNode as the first two of a Node.
void NewList(struct List *list);
void AddHead(struct List *list, struct Node *node);
void AddTail(struct List *list, struct Node *node);
struct Node *RemHead(struct List *list);
struct Node *RemTail(struct List *list);
void Remove(struct Node *node);
void Insert(struct List *list, struct Node *node, struct Node *pred);

inline void NewList(struct MinList *list) { NewList((struct List *)list); }
inline void AddHead(struct MinList *list, struct MinNode *node) { AddHead((struct List *)list, (struct Node *)node); }
inline void AddTail(struct MinList *list, struct MinNode *node) { AddTail((struct List *)list, (struct Node *)node); }
inline struct MinNode *RemHead(struct MinList *list) { return (struct MinNode *)RemHead((struct List *)list); }
inline struct MinNode *RemTail(struct MinList *list) { return (struct MinNode *)RemTail((struct List *)list); }
inline void Remove(struct MinNode *node) { Remove((struct Node *)node); }

inline bool IsListEmpty(const struct List *list) { return list->lh_TailPred == (const struct Node *)list; }
inline bool IsListEmpty(const struct MinList *list) { return list->mlh_TailPred == (const struct MinNode *)list; }
// First and last real nodes, or NULL on an empty list.
inline struct MinNode *GetHead(const struct MinList *list) { return IsListEmpty(list) ? nullptr : list->mlh_Head; }
inline struct MinNode *GetTail(const struct MinList *list) { return IsListEmpty(list) ? nullptr : list->mlh_TailPred; }
// Neighbours of a real node, or NULL at either end of its list.
inline struct MinNode *GetSucc(const struct MinNode *node)
{
    return node->mln_Succ->mln_Succ ? node->mln_Succ : nullptr;
}
inline struct MinNode *GetPred(const struct MinNode *node)
{
    return node->mln_Pred->mln_Pred ? node->mln_Pred : nullptr;
}
inline struct Node *GetHead(const struct List *list) { return IsListEmpty(list) ? nullptr : list->lh_Head; }
inline struct Node *GetTail(const struct List *list) { return IsListEmpty(list) ? nullptr : list->lh_TailPred; }
inline struct Node *GetSucc(const struct Node *node) { return node->ln_Succ->ln_Succ ? node->ln_Succ : nullptr; }
inline struct Node *GetPred(const struct Node *node) { return node->ln_Pred->ln_Pred ? node->ln_Pred : nullptr; }

// ---- Memory ------------------------------------------------------------------------
enum : ULONG {
    MEMF_ANY = 0,
    MEMF_PUBLIC = 1u << 0,
    MEMF_CHIP = 1u << 1,
    MEMF_FAST = 1u << 2,
    MEMF_CLEAR = 1u << 16,
    MEMF_LARGEST = 1u << 17,  // AvailMem: the largest block that could be had
    MEMF_TOTAL = 1u << 19,    // AvailMem: all there is, free or not
};

APTR AllocVec(ULONG byteSize, ULONG requirements);
// Bytes free (MEMF_ANY, MEMF_LARGEST) or in all (MEMF_TOTAL), within the process's
// address-space limit where it has one. A 32-bit count: more reads as 0xFFFFFFFF.
ULONG AvailMem(ULONG attributes);
void FreeVec(APTR memoryBlock);  // NULL is allowed
void CopyMem(CONST_APTR source, APTR dest, ULONG size);

// ---- Libraries ---------------------------------------------------------------------
struct Library {
    struct Node lib_Node;
    UWORD lib_Version;
    UWORD lib_Revision;
    CONST_STRPTR lib_IdString;
    LONG lib_OpenCnt;
};

struct ExecBase {
    struct Library LibNode;
};

// The location at which a program finds exec's base when it starts.
extern struct ExecBase *const AbsExecBase;

struct Library *OpenLibrary(CONST_STRPTR libName, ULONG version);
void CloseLibrary(struct Library *library);

// ---- Tasks and signals -------------------------------------------------------------
struct MsgPort;

struct Task {
    struct Node tc_Node;
    UBYTE tc_Flags;
    UBYTE tc_State;
    ULONG tc_SigAlloc;  // signals allocated (bits 0-15 are the system's)
    ULONG tc_SigWait;   // signals being waited for
    ULONG tc_SigRecvd;  // signals received and not yet taken
    APTR tc_SPLower;    // lowest address of the task's stack
    APTR tc_SPUpper;    // one past its highest address
    APTR tc_UserData;
    APTR tc_Private;  // the platform's own record of the thread
};

enum : ULONG {
    SIGB_SINGLE = 4,
    SIGB_DOS = 8,  // the signal of a process's own port (pr_MsgPort)
    SIGBREAKB_CTRL_C = 12,
    SIGBREAKB_CTRL_D = 13,
    SIGBREAKB_CTRL_E = 14,
    SIGBREAKB_CTRL_F = 15,
    SIGF_SINGLE = 1u << SIGB_SINGLE,
    SIGF_DOS = 1u << SIGB_DOS,
    SIGBREAKF_CTRL_C = 1u << SIGBREAKB_CTRL_C,
    SIGBREAKF_CTRL_D = 1u << SIGBREAKB_CTRL_D,
    SIGBREAKF_CTRL_E = 1u << SIGBREAKB_CTRL_E,
    SIGBREAKF_CTRL_F = 1u << SIGBREAKB_CTRL_F,
};

struct Task *FindTask(CONST_STRPTR name);  // NULL: the caller's own task
BYTE AllocSignal(LONG signalNum);          // -1: any free bit; result -1 when none is free
void FreeSignal(LONG signalNum);
void Signal(struct Task *task, ULONG signalSet);
ULONG Wait(ULONG signalSet);                         // blocks; returns and clears the signals that woke it
ULONG SetSignal(ULONG newSignals, ULONG signalSet);  // returns the old signals

// CheckSignal belongs to dos (dos.h declares it), but it is defined here, inline: the
// GIF decoder polls it before every byte it reads, and with nothing set the poll must
// cost no more than a thread-local load and one relaxed atomic load, not a call.
namespace marsh::exec {
// The calling thread's tc_SigRecvd, from the moment its task exists.
extern constinit thread_local ULONG *threadSignals;
ULONG takeSignals(ULONG mask);
}  // namespace marsh::exec

inline ULONG CheckSignal(ULONG mask)
{
    ULONG *received = marsh::exec::threadSignals;
    if (received && !(std::atomic_ref<ULONG>(*received).load(std::memory_order_relaxed) & mask)) [[likely]]
        return 0;
    return marsh::exec::takeSignals(mask);
}

// No other task returns from a wait, starts, or touches a message port until the
// caller calls Permit, waits, or ends; so a forbidding task may walk a port's message
// list by hand. A task that ends while forbidden ends with the forbid still in force
// until it is gone, so that nothing it replied to is looked at before it has ended.
// Forbids nest; a wait (Wait, WaitPort, or an ObtainSemaphore that must wait) lets go
// of the forbid for as long as it lasts and takes it back before returning.
void Forbid(void);
void Permit(void);

// ---- Messages ----------------------------------------------------------------------
enum : UBYTE {
    PA_SIGNAL = 0,
    PA_SOFTINT = 1,
    PA_IGNORE = 2,
};

struct MsgPort {
    struct Node mp_Node;
    UBYTE mp_Flags;
    UBYTE mp_SigBit;
    APTR mp_SigTask;
    struct List mp_MsgList;
};

struct Message {
    struct Node mn_Node;
    struct MsgPort *mn_ReplyPort;
    UWORD mn_Length;
};

void PutMsg(struct MsgPort *port, struct Message *message);
struct Message *GetMsg(struct MsgPort *port);  // NULL when the port is empty
void ReplyMsg(struct Message *message);
struct Message *WaitPort(struct MsgPort *port);  // returns the first message, left queued
struct MsgPort *CreateMsgPort(void);
void DeleteMsgPort(struct MsgPort *port);

// ---- Semaphores --------------------------------------------------------------------
// The owning task may obtain a semaphore again; it is free when every obtain has been
// matched by a release.
struct SignalSemaphore {
    struct Node ss_Link;
    WORD ss_NestCount;
    struct Task *ss_Owner;
    alignas(16) IPTR ss_Private[8];
};

void InitSemaphore(struct SignalSemaphore *sigSem);
void ObtainSemaphore(struct SignalSemaphore *sigSem);
ULONG AttemptSemaphore(struct SignalSemaphore *sigSem);
void ReleaseSemaphore(struct SignalSemaphore *sigSem);

// ---- Formatting --------------------------------------------------------------------
// The classic format language: %s %ld %lu %lx %lX %c %% (also %d %u %x %X), a field
// width, the flags '-' (left-align) and '0' (zero-pad), and a precision for strings.
// Every conversion takes one pointer-sized word from the argument array. The formatter
// never reads past argCount words: a conversion without an argument prints nothing.
// Each produced character goes to putChProc, the terminating NUL last.
typedef void (*PutChProc)(UBYTE ch, APTR putChData);
void RawDoFmt(CONST_STRPTR formatString, const IPTR *dataStream, ULONG argCount, PutChProc putChProc, APTR putChData);

// ---- Task attributes and stacks ----------------------------------------------------
enum : ULONG { TASKINFOTYPE_STACKSIZE = 15 };

// Fills result (resultSize bytes) with the asked-for fact; returns non-zero on success.
ULONG NewGetTaskAttrsA(struct Task *task, APTR result, ULONG resultSize, ULONG type, const struct TagItem *tags);

struct StackSwapStruct {
    APTR stk_Lower;
    IPTR stk_Upper;
    APTR stk_Pointer;
};

struct PPCStackSwapArgs {
    IPTR Args[8];
};

// Runs function on the stack from stk_Lower to stk_Upper and returns its result. The
// routine takes no arguments: args must be NULL.
LONG NewPPCStackSwap(struct StackSwapStruct *sss, LONG (*function)(void), struct PPCStackSwapArgs *args);
