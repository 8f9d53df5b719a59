-- Strings with zero bytes: print writes them whole, patterns match them.
print("a\0b")
print(("a\0b"):find("\0b"), ("x\0y\0z"):gsub("\0", "-"), ("a\0"):match("%z"))
-- Patterns nest at most 2000 levels deep.
print(pcall(string.find, string.rep("a", 3000), string.rep("a?", 3000) .. "b"))
print(pcall(string.match, "x", string.rep("(", 40) .. "x" .. string.rep(")", 40)))
