print(("x"):rep(3))
return 1, 2
