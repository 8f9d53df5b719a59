-- Staged only enciphered, as "sample_secret.lenc" (archtool encipher); the
-- boot script loads it with require.
print("sample_secret ran from its enciphered form")
return true
