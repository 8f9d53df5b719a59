-- Level-0 long brackets nest.
print([[x [[y]] z]])
print([==[x [[y]] z]==])
local s = [[a [[b [[c]] d]] e]]
print(s, #s)
--[[ a comment [[ with a nested ]] bracket ]] print("after comment")
print(loadstring("return [[ [[ ]] ]]")())
