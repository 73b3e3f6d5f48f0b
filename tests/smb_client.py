"""Another workstation, speaking SMB2 to a Samba server, driven line by line.

    smb_client.py PORT SHARE USER     (the password is read from the first
                                       line of standard input)

Then one command a line, one answer a line:
    open NAME              -> ok
    lock OFFSET LENGTH     -> granted | refused STATUS   (exclusive, fails at once)
    unlock OFFSET LENGTH   -> ok
    read                   -> the open file's bytes, in hex
"""
import sys

from impacket import smb3structs as s2
from impacket.smbconnection import SMBConnection, SessionError


def lock_request(connection, tree, file_id, offset, length, flags):
    # Built here: impacket's own lock() joins the elements as text on Python 3.
    smb = connection.getSMBServer()
    element = s2.SMB2_LOCK_ELEMENT()
    element['Offset'] = offset
    element['Length'] = length
    element['Flags'] = flags
    request = s2.SMB2Lock()
    request['FileID'] = file_id
    request['LockCount'] = 1
    request['Locks'] = element.getData()
    packet = smb.SMB_PACKET()
    packet['Command'] = s2.SMB2_LOCK
    packet['TreeID'] = tree
    packet['Data'] = request
    answer = smb.recvSMB(smb.sendSMB(packet))
    return answer['Status']


def main():
    port, share, user = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    password = sys.stdin.readline().rstrip('\n')
    connection = SMBConnection('127.0.0.1', '127.0.0.1', sess_port=port)
    connection.login(user, password)
    tree = connection.connectTree(share)
    file_id = None
    print('ready', flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == 'open':
                file_id = connection.openFile(
                    tree, words[1],
                    desiredAccess=s2.FILE_READ_DATA | s2.FILE_WRITE_DATA,
                    shareMode=s2.FILE_SHARE_READ | s2.FILE_SHARE_WRITE)
                answer = 'ok'
            elif words[0] in ('lock', 'unlock'):
                flags = (s2.SMB2_LOCKFLAG_EXCLUSIVE_LOCK | s2.SMB2_LOCKFLAG_FAIL_IMMEDIATELY
                         if words[0] == 'lock' else s2.SMB2_LOCKFLAG_UNLOCK)
                status = lock_request(connection, tree, file_id, int(words[1]), int(words[2]),
                                      flags)
                if words[0] == 'unlock':
                    answer = 'ok' if status == 0 else 'failed %#x' % status
                else:
                    answer = 'granted' if status == 0 else 'refused %#x' % status
            elif words[0] == 'read':
                answer = connection.readFile(tree, file_id, 0, None, singleCall=False).hex()
            else:
                answer = 'unknown command'
        except SessionError as error:
            answer = 'error %#x' % error.getErrorCode()
        print(answer, flush=True)


if __name__ == '__main__':
    main()
