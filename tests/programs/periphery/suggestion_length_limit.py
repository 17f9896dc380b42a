# "Did you mean" compares names of at most 40 characters once their common
# prefix and suffix are set aside.
import sys
xAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAy = 1
xAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAy = 2
for attempt in range(2):
    try:
        if attempt == 0:
            zAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAw
        else:
            zAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAw
    except NameError as e:
        sys.excepthook(type(e), e, e.__traceback__)
