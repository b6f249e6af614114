ByteAddressBuffer VSMain(){
