# The ElementTree package: the element type, its parser and serializer
# (ElementTree) and the path language of find and friends (ElementPath).
