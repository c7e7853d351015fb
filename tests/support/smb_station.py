#!/usr/bin/python3
# A station of the shop over SMB, for the end-to-end tests: it connects to the test's own Samba
# server as a guest, takes hold of a file in the way asked for (opened in a DOS share mode or an
# SMB2 share access, a byte-range lock, a batch oplock, a lease), says "holding" on standard output
# and keeps hold until its standard input ends. "wait-open" connects, says "connected", and opens
# the file only when a line arrives: the open waits as long as the server makes it; then it locks
# record 5, marks record 1 deleted and says "got in: <record count> <file size> <lock> <write>".
# "lock-shop" locks the byte of the shop's lock file that a run holds; "read" says "read: " and the
# file's first 4 KiB, lines joined by "|".
import argparse
import struct
import sys

from impacket import nt_errors, smb, smb3structs as s3
from impacket.smbconnection import SMBConnection

RECORD_5 = 1000000005
TABLE_START, TABLE_LENGTH = 1000000001, 1000000000
SHOP_BYTE = 1 << 30
READ_WRITE = s3.FILE_READ_DATA | s3.FILE_WRITE_DATA
SHARE_ALL = s3.FILE_SHARE_READ | s3.FILE_SHARE_WRITE | s3.FILE_SHARE_DELETE


def say(text):
    print(text, flush=True)


def connect(port, dialect):
    preferred = {"1": smb.SMB_DIALECT, "2.0": s3.SMB2_DIALECT_002, "2.1": s3.SMB2_DIALECT_21, "3": s3.SMB2_DIALECT_30}[dialect]
    conn = SMBConnection("DIVUVODTEST", "127.0.0.1", sess_port=port, preferredDialect=preferred, timeout=120)
    conn.login("", "")
    return conn


def smb2_create(conn, tree, path, access, share, oplock=s3.SMB2_OPLOCK_LEVEL_NONE, contexts=None):
    return conn.getSMBServer().create(tree, path, access, share, s3.FILE_NON_DIRECTORY_FILE, s3.FILE_OPEN, 0,
                                      oplockLevel=oplock, createContexts=contexts)


def smb2_lock(conn, tree, fid, offset, length):
    server = conn.getSMBServer()
    element = s3.SMB2_LOCK_ELEMENT()
    element["Offset"], element["Length"] = offset, length
    element["Flags"] = s3.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s3.SMB2_LOCKFLAG_FAIL_IMMEDIATELY
    packet = server.SMB_PACKET()
    packet["Command"] = s3.SMB2_LOCK
    packet["TreeID"] = tree
    request = s3.SMB2Lock()
    request["FileID"], request["LockCount"], request["Locks"] = fid, 1, element.getData()
    packet["Data"] = request
    answer = server.recvSMB(server.sendSMB(packet))
    return answer.isValidAnswer(nt_errors.STATUS_SUCCESS)


class LockingAndX_Parameters(smb.SMBAndXCommand_Parameters):
    structure = (
        ("Fid", "<H"),
        ("TypeOfLock", "<B=0"),
        ("NewOpLockLevel", "<B=0"),
        ("Timeout", "<L=0"),
        ("NumberOfUnlocks", "<H=0"),
        ("NumberOfLocks", "<H=1"),
    )


def smb1_lock(conn, tree, fid, offset, length):
    server = conn.getSMBServer()
    packet = smb.NewSMBPacket()
    packet["Tid"] = tree
    command = smb.SMBCommand(smb.SMB.SMB_COM_LOCKING_ANDX)
    command["Parameters"] = LockingAndX_Parameters()
    command["Parameters"]["Fid"] = fid
    command["Data"] = struct.pack("<HLL", server.get_pid() if hasattr(server, "get_pid") else 0, offset, length)
    packet.addCommand(command)
    server.sendSMB(packet)
    return server.recvSMB().isValidAnswer(smb.SMB.SMB_COM_LOCKING_ANDX)


def lease_context():
    lease = s3.SMB2_CREATE_REQUEST_LEASE()
    lease["LeaseKey"] = b"divuvod-station!"
    lease["LeaseState"] = s3.SMB2_LEASE_READ_CACHING | s3.SMB2_LEASE_HANDLE_CACHING | s3.SMB2_LEASE_WRITE_CACHING
    context = s3.SMB2CreateContext()
    context["Buffer"] = b"RqLs" + b"\0" * 4 + lease.getData()
    context["NameOffset"] = 16
    context["NameLength"] = 4
    context["DataOffset"] = 24
    context["DataLength"] = len(lease.getData())
    context["Next"] = 0
    return context


def take(conn, tree, path, mode, dialect):
    if dialect == "1":
        if mode == "deny-all":  # the DOS open mode 0x92: read and write, deny both, not inherited
            return conn.getSMBServer().open_andx(tree, path, smb.SMB_O_OPEN, 0x92)[0]
        fid = conn.openFile(tree, path, desiredAccess=READ_WRITE, shareMode=SHARE_ALL)
        if mode == "lock-record5" and not smb1_lock(conn, tree, fid, RECORD_5, 1):
            raise RuntimeError("lock refused")
        if mode == "lock-table" and not smb1_lock(conn, tree, fid, TABLE_START, TABLE_LENGTH):
            raise RuntimeError("lock refused")
        if mode == "lock-shop" and not smb1_lock(conn, tree, fid, SHOP_BYTE, 1):
            raise RuntimeError("lock refused")
        return fid
    share = {"deny-all": 0, "deny-write": s3.FILE_SHARE_READ}.get(mode, SHARE_ALL)
    oplock = s3.SMB2_OPLOCK_LEVEL_NONE
    contexts = None
    if mode == "batch-oplock":
        oplock = s3.SMB2_OPLOCK_LEVEL_BATCH
    if mode == "lease":
        oplock, contexts = s3.SMB2_OPLOCK_LEVEL_LEASE, [lease_context()]
    fid = smb2_create(conn, tree, path, READ_WRITE, share, oplock, contexts)
    if mode == "lock-record5" and not smb2_lock(conn, tree, fid, RECORD_5, 1):
        raise RuntimeError("lock refused")
    if mode == "lock-table" and not smb2_lock(conn, tree, fid, TABLE_START, TABLE_LENGTH):
        raise RuntimeError("lock refused")
    if mode == "lock-shop" and not smb2_lock(conn, tree, fid, SHOP_BYTE, 1):
        raise RuntimeError("lock refused")
    return fid


def wait_open(conn, tree, path):
    say("connected")
    if not sys.stdin.readline():
        return
    fid = smb2_create(conn, tree, path, READ_WRITE, SHARE_ALL)
    header = conn.readFile(tree, fid, 0, 12)
    count = struct.unpack_from("<L", header, 4)[0]
    header_length = struct.unpack_from("<H", header, 8)[0]
    size = len(conn.readFile(tree, fid, 0, 1 << 20, singleCall=False))
    locked = smb2_lock(conn, tree, fid, RECORD_5, 1)
    written = conn.writeFile(tree, fid, b"*", header_length) == 1
    say("got in: %d %d %s %s" % (count, size, "locked" if locked else "not locked", "written" if written else "not written"))


def main():
    args = argparse.ArgumentParser()
    args.add_argument("--port", type=int, required=True)
    args.add_argument("--share", required=True)
    args.add_argument("--path", required=True)
    args.add_argument("--mode", required=True)
    args.add_argument("--dialect", default="3")
    a = args.parse_args()
    try:
        conn = connect(a.port, a.dialect)
        tree = conn.connectTree(a.share)
        if a.mode == "wait-open":
            wait_open(conn, tree, a.path)
        elif a.mode == "read":
            fid = smb2_create(conn, tree, a.path, s3.FILE_READ_DATA, SHARE_ALL)
            say("read: " + conn.readFile(tree, fid, 0, 4096).decode("latin-1").replace("\n", "|"))
        else:
            take(conn, tree, a.path, a.mode, a.dialect)
            say("holding")
            sys.stdin.read()
        conn.close()
    except Exception as e:  # the test reads the line
        say("failed: %r" % (e,))
        sys.exit(1)


main()
