print("out")
error({})
