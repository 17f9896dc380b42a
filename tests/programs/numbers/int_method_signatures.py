# The text signatures that int's methods advertise.
for name in ["__round__", "to_bytes", "from_bytes", "__format__", "bit_length", "__trunc__"]:
    print(name, getattr(int, name).__text_signature__)
