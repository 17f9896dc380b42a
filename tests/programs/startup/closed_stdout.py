# A program that closes sys.stdout ends normally: the exit flush skips a
# closed stream instead of reporting "I/O operation on closed file".
import sys
print("before close")
sys.stdout.close()
