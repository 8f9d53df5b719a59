print(...)
print(select("#", ...), arg[0])
os.exit(5)
