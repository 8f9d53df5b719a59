-- dump_chunk.lua IN OUT [IN OUT ...]: for each pair, loads IN with loadfile
-- (source or compiled chunk) and writes string.dump of it to OUT, or, when
-- the load fails, "error: " and the message.
for i = 1, #arg, 2 do
  local f, message = loadfile(arg[i])
  local out = assert(io.open(arg[i + 1], "wb"))
  out:write(f and string.dump(f) or "error: " .. message)
  out:close()
end
