io.write("partial")
error()
